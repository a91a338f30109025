#include "ui/features/Planner/ContactPickerModel.h"

#include "models/Models.h"
#include "store/ModelContext.h"

namespace zd::ui {

ContactPickerModel::ContactPickerModel(ModelContext& context, QObject* parent)
    : QAbstractListModel(parent)
{
    const auto contacts = context.fetch<Contact>({ {}, { { Contact::f_name, true } }, {} });
    entries_.reserve(contacts.size() + 1);
    entries_.push_back({ QString(), noContact });
    for (const auto& contact : contacts)
        entries_.push_back({ uuidText(contact->id()), contact->name() });
}

int ContactPickerModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(entries_.size());
}

QVariant ContactPickerModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const Entry& entry = entries_[static_cast<size_t>(index.row())];
    switch (role) {
    case Qt::DisplayRole:
        return entry.name;
    case IdRole:
        return entry.id;
    default:
        return {};
    }
}

int ContactPickerModel::rowOf(const QString& contactID) const
{
    for (size_t row = 0; row < entries_.size(); ++row) {
        if (entries_[row].id == contactID)
            return static_cast<int>(row);
    }
    return -1;
}

QString ContactPickerModel::idAt(int row) const
{
    return row >= 0 && row < rowCount() ? entries_[static_cast<size_t>(row)].id : QString();
}

} // namespace zd::ui
