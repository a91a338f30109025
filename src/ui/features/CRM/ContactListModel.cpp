#include "ui/features/CRM/ContactListModel.h"

#include "services/CRM/CRMPreferences.h"
#include "services/CRM/ContactComments.h"
#include "store/ModelContext.h"
#include "ui/design/DesignSystem.h"
#include "ui/features/CRM/CRMDates.h"

#include <QFont>

#include <algorithm>

namespace zd::ui {

ContactListModel::ContactListModel(ModelContext& context, ContactKind kind, QObject* parent)
    : QAbstractTableModel(parent)
    , context_(&context)
{
    filter_.kind = kind;
    connect(&context, &ModelContext::recordChanged, this, &ContactListModel::noteRecordChange);
    connect(&context, &ModelContext::changed, this, &ContactListModel::applyChanges);
    rebuild();
}

void ContactListModel::setStatusFilter(std::optional<LeadStatus> status)
{
    if (filter_.status == status)
        return;
    filter_.status = status;
    rebuild();
}

void ContactListModel::setTypeFilter(std::optional<QString> type)
{
    if (filter_.type == type)
        return;
    filter_.type = std::move(type);
    rebuild();
}

void ContactListModel::setSearch(const QString& search)
{
    if (filter_.search == search)
        return;
    filter_.search = search;
    rebuild();
}

void ContactListModel::resetFilters()
{
    if (!filter_.isActive())
        return;
    filter_.status.reset();
    filter_.type.reset();
    filter_.search.clear();
    rebuild();
}

std::shared_ptr<Contact> ContactListModel::contact(int row) const
{
    if (row < 0 || row >= static_cast<int>(shown_.size()))
        return nullptr;
    return std::static_pointer_cast<Contact>(shown_[static_cast<size_t>(row)]->shared_from_this());
}

std::shared_ptr<Contact> ContactListModel::find(const QUuid& id) const
{
    if (!context_)
        return nullptr;
    for (const auto& candidate : context_->fetch<Contact>()) {
        if (candidate->id() == id)
            return candidate;
    }
    return nullptr;
}

void ContactListModel::setSelected(const QUuid& id, bool selected)
{
    QSet<QUuid> ids = selection_;
    if (selected)
        ids.insert(id);
    else
        ids.remove(id);
    setSelection(std::move(ids));
}

void ContactListModel::setSelection(QSet<QUuid> ids)
{
    if (ids == selection_)
        return;
    selection_ = std::move(ids);
    // The checkboxes sit in the name column; the cards repaint from the same rows.
    if (!shown_.empty())
        Q_EMIT dataChanged(index(0, NameColumn), index(rowCount() - 1, NameColumn), {Qt::CheckStateRole});
    Q_EMIT selectionChanged();
}

void ContactListModel::selectAllShown()
{
    setSelection(shownIds());
}

QSet<QUuid> ContactListModel::shownIds() const
{
    QSet<QUuid> ids;
    ids.reserve(static_cast<qsizetype>(shown_.size()));
    for (const Contact* contact : shown_)
        ids.insert(contact->id());
    return ids;
}

void ContactListModel::rebuild()
{
    if (!context_)
        return;
    const quint64 membership = context_->membershipRevision(Contact::entityInfo());
    if (orderStale_ || membership != membershipSeen_) {
        readAll();
        membershipSeen_ = membership;
        orderStale_ = false;
    }
    filterStale_ = false;
    touched_.clear();

    beginResetModel();
    shown_.clear();
    // Room for every contact, kept from list to list: a list of a million is not moved to larger
    // homes as it grows, nor again at the next keystroke.
    shown_.reserve(all_.size());
    kindHasContacts_ = false;
    for (size_t i = 0; i < all_.size(); ++i) {
        const Keys& keys = keys_[i];
        if (!kindHasContacts_ && keys.kind == filter_.kind)
            kindHasContacts_ = true;
        if (filter_.matchesKindAndStatus(keys.kind, keys.status) && filter_.matchesTypeAndSearch(*all_[i]))
            shown_.push_back(all_[i].get());
    }
    endResetModel();
    ++rebuildCount_;
    keepSelectionToShown();
    Q_EMIT rebuilt();
}

void ContactListModel::readAll()
{
    // Newest first, equal dates in the store's order; sorted on the dates read once, not through
    // the records at every comparison. Each record is opened once, in the store's order, for
    // everything the list keeps of it: opening them again in the sorted order would reach
    // memory at random, once per record.
    // A pass over no position tells how many the type has, so that the lists are sized once.
    const auto nothing = [](const std::shared_ptr<Contact>&) {};
    const std::size_t stored = context_->forEachBetween<Contact>(0, 0, nothing);
    all_.clear();
    all_.reserve(stored);
    keys_.clear();
    keys_.reserve(stored);
    std::vector<double> dates;
    dates.reserve(stored);
    context_->forEachBetween<Contact>(0, stored, [this, &dates](std::shared_ptr<Contact> contact) {
        dates.push_back(contact->createdAt().msSince1970);
        keys_.push_back({ contact->kind(), contact->leadStatus() });
        all_.push_back(std::move(contact));
    });
    // Contacts are mostly stored in the order they were made (an import of a million makes them
    // so), oldest first: such a list is turned round in place, run by run of equal dates, instead
    // of sorted into new lists.
    if (std::is_sorted(dates.begin(), dates.end())) {
        std::reverse(all_.begin(), all_.end());
        std::reverse(keys_.begin(), keys_.end());
        std::reverse(dates.begin(), dates.end());
        for (size_t run = 0; run < dates.size();) {
            size_t end = run + 1;
            while (end < dates.size() && dates[end] == dates[run])
                ++end;
            std::reverse(all_.begin() + std::ptrdiff_t(run), all_.begin() + std::ptrdiff_t(end));
            std::reverse(keys_.begin() + std::ptrdiff_t(run), keys_.begin() + std::ptrdiff_t(end));
            run = end;
        }
        return;
    }
    std::vector<size_t> order(all_.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&dates](size_t a, size_t b) { return dates[b] < dates[a]; });
    std::vector<std::shared_ptr<Contact>> sorted;
    std::vector<Keys> sortedKeys;
    sorted.reserve(order.size());
    sortedKeys.reserve(order.size());
    for (const size_t i : order) {
        sorted.push_back(std::move(all_[i]));
        sortedKeys.push_back(keys_[i]);
    }
    all_ = std::move(sorted);
    keys_ = std::move(sortedKeys);
}

// A contact that left the list leaves the selection for good: widening the list again does not
// bring it back.
void ContactListModel::keepSelectionToShown()
{
    if (selection_.isEmpty())
        return;
    QSet<QUuid> kept;
    for (const Contact* contact : shown_) {
        if (selection_.contains(contact->id()))
            kept.insert(contact->id());
    }
    if (kept.size() != selection_.size())
        setSelection(std::move(kept));
}

void ContactListModel::noteRecordChange(Record* record, int field)
{
    if (&record->entity() == &Contact::entityInfo()) {
        if (field == Contact::f_createdAt || field == Contact::f_kindRaw || field == Contact::f_statusRaw)
            orderStale_ = true;
        if (ContactFilter::readsField(field))
            filterStale_ = true;
        else
            touched_.insert(record);
    } else if (&record->entity() == &LeadComment::entityInfo()) {
        // The newest comment shows on its contact's card and row.
        if (auto owner = static_cast<LeadComment*>(record)->contact())
            touched_.insert(owner.get());
    }
}

void ContactListModel::applyChanges()
{
    if (!context_)
        return;
    if (filterStale_ || orderStale_ || context_->membershipRevision(Contact::entityInfo()) != membershipSeen_) {
        rebuild();
        return;
    }
    repaintRows();
}

void ContactListModel::repaintRows()
{
    if (touched_.empty())
        return;
    const auto touched = std::move(touched_);
    touched_.clear();
    for (size_t row = 0; row < shown_.size(); ++row) {
        if (touched.count(shown_[row])) {
            const int r = static_cast<int>(row);
            Q_EMIT dataChanged(index(r, 0), index(r, ColumnCount - 1));
        }
    }
}

int ContactListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(shown_.size());
}

int ContactListModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QString ContactListModel::displayText(const Contact& contact, int column)
{
    switch (column) {
    case NameColumn: return contact.name();
    case TypeColumn: return contact.typeRaw();
    case DateColumn: return CRMDates::abbreviatedDate(contact.createdAt());
    case CommentColumn: {
        const auto latest = ContactComments::latest(contact);
        return latest ? latest->text() : QStringLiteral("Нет комментариев");
    }
    case EmailColumn: return contact.email();
    case InstagramColumn: return contact.instagram();
    case CountryColumn: return contact.country();
    case GenreColumn: return contact.genre();
    case StatusColumn: return contact.statusRaw();
    case ScoreColumn: return QString::number(contact.leadScore());
    default: return {};
    }
}

QVariant ContactListModel::data(const QModelIndex& index, int role) const
{
    const auto shown = contact(index.row());
    if (!index.isValid() || !shown)
        return {};
    const int column = index.column();
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
        return displayText(*shown, column);
    case Qt::CheckStateRole:
        if (column == NameColumn)
            return isSelected(shown->id()) ? Qt::Checked : Qt::Unchecked;
        return {};
    case Qt::AccessibleTextRole:
        if (column == NameColumn)
            return QStringLiteral("Выбрать ") + shown->name();
        return displayText(*shown, column);
    case Qt::FontRole:
        if (column == NameColumn)
            return DS::font(13, QFont::Medium);
        return {};
    case Qt::ForegroundRole:
        if (column == TypeColumn || column == DateColumn || column == EmailColumn)
            return DS::secondaryText();
        if (column == CommentColumn && !ContactComments::latest(*shown))
            return DS::withOpacity(DS::secondaryText(), 0.6);
        return {};
    case CommentDateRole:
        if (const auto latest = ContactComments::latest(*shown))
            return CRMDates::abbreviatedDateShortTime(latest->createdAt());
        return {};
    case IdRole:
        return shown->id();
    default:
        return {};
    }
}

bool ContactListModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    const auto shown = contact(index.row());
    if (!shown || index.column() != NameColumn || role != Qt::CheckStateRole)
        return false;
    setSelected(shown->id(), value.value<Qt::CheckState>() == Qt::Checked);
    return true;
}

Qt::ItemFlags ContactListModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (index.column() == NameColumn)
        flags |= Qt::ItemIsUserCheckable;
    return flags;
}

QVariant ContactListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    if (section == NameColumn)
        return QStringLiteral("Имя");
    if (section > NameColumn && section < ColumnCount)
        return QString::fromUtf8(CRMPreferences::columnFlags()[static_cast<size_t>(section - 1)].title);
    return {};
}

} // namespace zd::ui
