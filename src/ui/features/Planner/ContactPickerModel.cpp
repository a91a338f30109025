/*
 * Fills a flat list with one fixed entry followed by the store's contacts sorted by name, and maps
 * rows to id text and back. The constructor takes one of two paths: a small store is read and
 * sorted on the spot, a larger one by a coroutine that reads slices between turns of the event
 * loop. Both paths end in `take`, which swaps the contacts in under a model reset.
 */
#include "ui/features/Planner/ContactPickerModel.h"

#include "models/Models.h"
#include "platform/FileWork.h"
#include "store/ModelContext.h"

#include <QPointer>

#include <algorithm>
#include <functional>
#include <iterator>
#include <utility>

namespace zd::ui {

namespace {

using Entries = std::vector<ContactPickerModel::Entry>;

ContactPickerModel::Entry entryOf(const Contact& contact)
{
    return { contact.id(), contact.name() };
}

// By name, equal names in the store's order.
void sortByName(Entries& entries)
{
    // This compares character codes, not locale order or ignoring case: "Zoe" comes before "anna".
    std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.name.compare(b.name) < 0; });
}

// A slice of contacts a turn of the event loop, read again from the start when contacts were
// inserted or deleted meanwhile (their positions moved); then sorted on the pool.
QCoro::Task<> readAndSort(QPointer<ContactPickerModel> model, QPointer<ModelContext> context, std::size_t perTurn,
                          std::function<void(Entries)> take)
{
    Entries contacts;
    bool read = false;
    while (!read) {
        contacts.clear();
        // Taken before the first slice, so a change of membership during a later turn is noticed.
        const quint64 membership = context->membershipRevision(Contact::entityInfo());
        for (std::size_t next = 0;; next += perTurn) {
            const std::size_t positions = context->forEachBetween<Contact>(
                next, next + perTurn,
                [&contacts](const std::shared_ptr<Contact>& contact) { contacts.push_back(entryOf(*contact)); });
            // With 150,000 contacts and 65,536 a turn, slices start at 0, 65,536 and 131,072; the
            // third reaches the end, so the loop yields twice.
            if (next + perTurn >= positions) {
                read = true;
                break;
            }
            QCoro::Task<bool> turn = FileWork::yieldTurn();
            // The model or the store may be destroyed during the turn, so both are checked before
            // the next use.
            if (!co_await turn || !model || !context)
                co_return;
            if (context->membershipRevision(Contact::entityInfo()) != membership)
                break;
        }
    }
    // The names are copies the records share: the sort reads them, nobody writes them.
    QCoro::Task<Entries> sorting = FileWork::run([contacts = std::move(contacts)]() mutable {
        sortByName(contacts);
        // A captured value is not a local variable: without the move the whole list would be
        // copied.
        return std::move(contacts);
    });
    Entries sorted = co_await sorting;
    // `take` holds a raw pointer to the model, so it may run only while the model lives.
    if (model)
        take(std::move(sorted));
}

} // namespace

ContactPickerModel::ContactPickerModel(ModelContext& context, QObject* parent, std::size_t sortedAtOnce, std::size_t perTurn)
    : QAbstractListModel(parent)
{
    entries_.push_back({ QUuid(), noContact });
    // The empty range visits no contact; the call is made for the count it returns.
    if (context.forEachBetween<Contact>(0, 0, [](const auto&) {}) > sortedAtOnce) {
        loading_ = true;
        // A slice of zero would never advance, hence the minimum of one. The coroutine runs on
        // after its task object is dropped.
        readAndSort(this, &context, std::max<std::size_t>(perTurn, 1), [this](Entries sorted) { take(std::move(sorted)); });
        return;
    }
    Entries contacts;
    context.forEach<Contact>([&contacts](const Contact& contact) { contacts.push_back(entryOf(contact)); });
    sortByName(contacts);
    take(std::move(contacts));
}

void ContactPickerModel::take(std::vector<Entry> sorted)
{
    beginResetModel();
    // Keeps the fixed entry in row 0 and drops the rest.
    entries_.resize(1);
    entries_.reserve(sorted.size() + 1);
    std::move(sorted.begin(), sorted.end(), std::back_inserter(entries_));
    endResetModel();
    // The flag is cleared before the signal, so a slot already sees `loading()` as false; the
    // synchronous path emits nothing.
    if (std::exchange(loading_, false))
        Q_EMIT loaded();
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
        return idAt(index.row());
    default:
        return {};
    }
}

int ContactPickerModel::rowOf(const QString& contactID) const
{
    if (contactID.isEmpty())
        return 0;
    // Only the upper-case text of an id stands for it, as the stored ids are compared as text.
    const QUuid id = QUuid::fromString(contactID);
    if (uuidText(id) != contactID)
        return -1;
    // Starts at 1 because row 0 answers to the empty text, not to the text of its null id.
    for (size_t row = 1; row < entries_.size(); ++row) {
        if (entries_[row].id == id)
            return static_cast<int>(row);
    }
    return -1;
}

QString ContactPickerModel::idAt(int row) const
{
    if (row <= 0 || row >= rowCount())
        return QString();
    return uuidText(entries_[static_cast<size_t>(row)].id);
}

} // namespace zd::ui
