#include "ui/features/CRM/ContactListModel.h"

#include "platform/FileWork.h"
#include "services/CRM/CRMPreferences.h"
#include "services/CRM/ContactComments.h"
#include "store/ModelContext.h"
#include "ui/design/DesignSystem.h"
#include "ui/features/CRM/CRMDates.h"

#include <QFont>

#include <algorithm>
#include <limits>
#include <utility>

namespace zd::ui {

ContactListModel::Reading::Reading() = default;

ContactListModel::ContactListModel(ModelContext& context, ContactKind kind, QObject* parent, std::size_t perTurn)
    : QAbstractTableModel(parent)
    , context_(&context)
    , perTurn_(std::max<std::size_t>(perTurn, 1))
{
    filter_.kind = kind;
    connect(&context, &ModelContext::recordChanged, this, &ContactListModel::noteRecordChange);
    connect(&context, &ModelContext::changed, this, &ContactListModel::applyChanges);
    rebuild();
}

// A list whose store went first (a sign-out) holds the last references to its records: freeing a
// million of them held the window most of a second. While the store lives it owns them, and
// letting go of the list is only a count down each.
ContactListModel::~ContactListModel()
{
    if (context_)
        return;
    shown_.clear();
    releaseElsewhere(std::move(listing_));
    if (fresh_)
        releaseElsewhere(std::move(*fresh_));
    if (reading_)
        releaseElsewhere(std::move(reading_->listing));
}

void ContactListModel::releaseElsewhere(Listing listing)
{
    if (!listing.all.empty())
        FileWork::release(std::move(listing.all));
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

std::shared_ptr<Contact> ContactListModel::find(const QUuid& id, int row) const
{
    if (!context_)
        return nullptr;
    if (row >= 0 && row < static_cast<int>(shown_.size())) {
        Contact* shown = shown_[static_cast<size_t>(row)];
        if (shown->id() == id && !shown->isDeleted() && shown->context() == context_)
            return std::static_pointer_cast<Contact>(shown->shared_from_this());
    }
    // A click names a shown contact; the store is walked, without a copy of its list, for others.
    for (Contact* shown : shown_) {
        if (shown->id() == id && !shown->isDeleted() && shown->context() == context_)
            return std::static_pointer_cast<Contact>(shown->shared_from_this());
    }
    std::shared_ptr<Contact> found;
    context_->forEachBetween<Contact>(0, std::numeric_limits<std::size_t>::max(), [&found, &id](const std::shared_ptr<Contact>& candidate) {
        if (!found && candidate->id() == id)
            found = candidate;
    });
    return found;
}

// In place: a tick among a million ticked copied them all.
void ContactListModel::setSelected(const QUuid& id, bool selected)
{
    settleSelection();
    if (selection_.contains(id) == selected)
        return;
    if (selected)
        selection_.insert(id);
    else
        selection_.remove(id);
    announceSelection();
}

void ContactListModel::setSelection(QSet<QUuid> ids)
{
    settleSelection();
    applySelection(std::move(ids));
}

// Without settling: a collection's end applies its ids in the order the clicks came.
void ContactListModel::applySelection(QSet<QUuid> ids)
{
    if (ids == selection_)
        return;
    selection_ = std::move(ids);
    announceSelection();
}

void ContactListModel::announceSelection()
{
    ++selectionChanges_;
    // The checkboxes sit in the name column; the cards repaint from the same rows.
    if (!shown_.empty())
        Q_EMIT dataChanged(index(0, NameColumn), index(rowCount() - 1, NameColumn), {Qt::CheckStateRole});
    Q_EMIT selectionChanged();
}

// Ticking a million contacts built their set of ids in one turn, and the table read them all again.
void ContactListModel::selectAllShown()
{
    collect(std::nullopt, [this](QSet<QUuid> ids) { applySelection(std::move(ids)); });
}

void ContactListModel::findShown(QSet<QUuid> ids, std::function<void(QSet<QUuid>)> done)
{
    collect(std::move(ids), std::move(done));
}

void ContactListModel::collect(std::optional<QSet<QUuid>> among, std::function<void(QSet<QUuid>)> done)
{
    Collection& collection = collections_.emplace_back();
    collection.number = ++collectionsAsked_;
    collection.among = std::move(among);
    collection.done = std::move(done);
    // Sized once: a set of half a million growing by rehashes held one turn for tens of
    // milliseconds.
    const std::size_t most = collection.among ? std::min<std::size_t>(collection.among->size(), shown_.size()) : shown_.size();
    collection.ids.reserve(static_cast<qsizetype>(most));
    if (collectSlice(collection, idsSlice())) {
        endCollection(std::prev(collections_.end()));
        return;
    }
    QCoro::Task<> rest = collectOverTurns(collection.number);
}

QCoro::Task<> ContactListModel::collectOverTurns(quint64 number)
{
    const QPointer<ContactListModel> self(this);
    for (;;) {
        QCoro::Task<bool> turn = FileWork::yieldTurn();
        if (!co_await turn || !self)
            co_return;
        const auto collection = std::find_if(collections_.begin(), collections_.end(),
                                             [number](const Collection& c) { return c.number == number; });
        // Settled meanwhile.
        if (collection == collections_.end())
            co_return;
        if (collectSlice(*collection, idsSlice())) {
            endCollection(collection);
            co_return;
        }
    }
}

// Walks up to `count` more shown contacts; true once all are walked.
bool ContactListModel::collectSlice(Collection& collection, std::size_t count) const
{
    const std::size_t end = collection.next + std::min(count, shown_.size() - collection.next);
    for (std::size_t i = collection.next; i < end; ++i) {
        const QUuid& id = shown_[i]->id();
        if (!collection.among || collection.among->contains(id))
            collection.ids.insert(id);
    }
    collection.next = end;
    return end == shown_.size();
}

void ContactListModel::endCollection(std::list<Collection>::iterator collection)
{
    // Every id asked for is shown (the selection's, as a rule): the same set, shared, so that
    // comparing it with the selection costs no walk.
    QSet<QUuid> ids = collection->among && collection->among->size() == collection->ids.size() ? std::move(*collection->among)
                                                                                               : std::move(collection->ids);
    const auto done = std::move(collection->done);
    collections_.erase(collection);
    done(std::move(ids));
}

void ContactListModel::settleSelection()
{
    while (!collections_.empty()) {
        collectSlice(collections_.front(), std::numeric_limits<std::size_t>::max());
        endCollection(collections_.begin());
    }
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
    passStamp_ = stampNow();
    touched_.clear();
    QCoro::Task<> pass = compute(++pass_);
}

// Where the slice from `next` ends among `size` positions; a slice may be as large as the type.
std::size_t ContactListModel::sliceEnd(std::size_t next, std::size_t size) const
{
    return next + std::min(perTurn_, size - next);
}

ContactListModel::Stamp ContactListModel::stampNow() const
{
    return { context_->membershipRevision(Contact::entityInfo()), orderWrites_, filterWrites_ };
}

bool ContactListModel::listingIsCurrent(const Listing& listing) const
{
    const Stamp now = stampNow();
    return listing.stamp && listing.stamp->membership == now.membership && listing.stamp->orderWrites == now.orderWrites;
}

// A pass that is no longer the newest, or whose contacts changed since it started, stops: the
// change's announcement starts the pass that replaces it.
bool ContactListModel::goesOn(quint64 pass) const
{
    return pass == pass_ && context_ && stampNow() == passStamp_;
}

namespace {

// The positions of `dates` newest first, equal dates in their order.
std::vector<size_t> newestFirst(const std::vector<double>& dates)
{
    std::vector<size_t> order(dates.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&dates](size_t a, size_t b) { return dates[b] < dates[a]; });
    return order;
}

// Turns a list of dates oldest first round, run by run of equal dates, so that it is newest first
// with equal dates in the store's order; `all` and `keys` move with them.
template <class Keys>
void turnRound(std::vector<std::shared_ptr<Contact>>& all, std::vector<Keys>& keys, std::vector<double>& dates)
{
    std::reverse(all.begin(), all.end());
    std::reverse(keys.begin(), keys.end());
    std::reverse(dates.begin(), dates.end());
    for (size_t run = 0; run < dates.size();) {
        size_t end = run + 1;
        while (end < dates.size() && dates[end] == dates[run])
            ++end;
        std::reverse(all.begin() + std::ptrdiff_t(run), all.begin() + std::ptrdiff_t(end));
        std::reverse(keys.begin() + std::ptrdiff_t(run), keys.begin() + std::ptrdiff_t(end));
        run = end;
    }
}

template <class Keys>
void putInOrder(std::vector<std::shared_ptr<Contact>>& all, std::vector<Keys>& keys, const std::vector<size_t>& order)
{
    std::vector<std::shared_ptr<Contact>> sorted;
    std::vector<Keys> sortedKeys;
    sorted.reserve(order.size());
    sortedKeys.reserve(order.size());
    for (const size_t i : order) {
        sorted.push_back(std::move(all[i]));
        sortedKeys.push_back(keys[i]);
    }
    all = std::move(sorted);
    keys = std::move(sortedKeys);
}

} // namespace

// Every contact read a slice a turn, then put newest first, equal dates in the store's order.
// Each record is opened once, in the store's order, for everything the list keeps of it: opening
// them again in the sorted order would reach memory at random, once per record. A reading under
// way goes on in the next pass (a keystroke while a section of a million opens), unless the
// contacts it reads changed meanwhile. False when the pass stopped.
QCoro::Task<bool> ContactListModel::readListing(quint64 pass)
{
    const QPointer<ContactListModel> self(this);
    if (!reading_ || !listingIsCurrent(reading_->listing)) {
        reading_.emplace();
        // A pass over no position tells how many the type has, so that the lists are sized once.
        reading_->stored = context_->forEachBetween<Contact>(0, 0, [](const std::shared_ptr<Contact>&) {});
        reading_->listing.stamp = passStamp_;
        reading_->listing.all.reserve(reading_->stored);
        reading_->listing.keys.reserve(reading_->stored);
        reading_->dates.reserve(reading_->stored);
    }
    for (bool first = true; reading_->next < reading_->stored; first = false) {
        if (!first) {
            QCoro::Task<bool> turn = FileWork::yieldTurn();
            if (!co_await turn || !self || !goesOn(pass))
                co_return false;
        }
        Reading& reading = *reading_;
        const std::size_t end = sliceEnd(reading.next, reading.stored);
        context_->forEachBetween<Contact>(reading.next, end, [&reading](std::shared_ptr<Contact> contact) {
            reading.dates.push_back(contact->createdAt().msSince1970);
            reading.listing.keys.push_back({ contact->kind(), contact->leadStatus() });
            reading.listing.all.push_back(std::move(contact));
        });
        reading.next = end;
    }
    // Contacts are mostly stored in the order they were made (an import of a million makes them
    // so), oldest first: such a list is turned round in place. Others are sorted on their dates
    // alone, on the pool when there are more than a slice.
    Reading& reading = *reading_;
    if (std::is_sorted(reading.dates.begin(), reading.dates.end())) {
        turnRound(reading.listing.all, reading.listing.keys, reading.dates);
    } else if (reading.dates.size() <= perTurn_) {
        putInOrder(reading.listing.all, reading.listing.keys, newestFirst(reading.dates));
    } else {
        QCoro::Task<std::vector<size_t>> sorting = FileWork::run([dates = reading.dates] { return newestFirst(dates); });
        const std::vector<size_t> order = co_await sorting;
        if (!self || !goesOn(pass))
            co_return false;
        putInOrder(reading_->listing.all, reading_->listing.keys, order);
    }
    fresh_ = std::move(reading_->listing);
    reading_.reset();
    co_return true;
}

QCoro::Task<> ContactListModel::compute(quint64 pass)
{
    const QPointer<ContactListModel> self(this);
    computing_ = true;
    if (!listingIsCurrent(listing_) && !(fresh_ && listingIsCurrent(*fresh_))) {
        QCoro::Task<bool> reading = readListing(pass);
        if (!co_await reading || !self)
            co_return;
    }

    Found found;
    const Listing& listing = fresh_ && listingIsCurrent(*fresh_) ? *fresh_ : listing_;
    const quint64 selectionAtStart = selectionChanges_;
    // Room for every contact: a list of a million is not moved to larger homes as it grows.
    found.shown.reserve(listing.all.size());
    for (std::size_t next = 0;;) {
        const std::size_t end = sliceEnd(next, listing.all.size());
        filterSlice(listing, next, end, found);
        if (end == listing.all.size())
            break;
        next = end;
        QCoro::Task<bool> turn = FileWork::yieldTurn();
        if (!co_await turn || !self || !goesOn(pass))
            co_return;
    }
    show(std::move(found), selectionChanges_ == selectionAtStart);
}

void ContactListModel::filterSlice(const Listing& listing, std::size_t first, std::size_t last, Found& found) const
{
    for (std::size_t i = first; i < last; ++i) {
        const Keys& keys = listing.keys[i];
        if (!found.kindHasContacts && keys.kind == filter_.kind)
            found.kindHasContacts = true;
        Contact* contact = listing.all[i].get();
        if (!filter_.matchesKindAndStatus(keys.kind, keys.status) || !filter_.matchesTypeAndSearch(*contact))
            continue;
        found.shown.push_back(contact);
        if (!selection_.isEmpty() && selection_.contains(contact->id()))
            found.keptSelection.insert(contact->id());
    }
}

// The selection kept by the pass holds when nobody changed the selection meanwhile; else it is
// worked out again over the shown list.
void ContactListModel::show(Found found, bool selectionHeld)
{
    // A collection under way walks the list shown until now; it ends first, as it would have
    // before this pass in one go, and so the selection this pass kept is worked out again.
    const quint64 selectionBefore = selectionChanges_;
    settleSelection();
    if (selectionChanges_ != selectionBefore)
        selectionHeld = false;
    beginResetModel();
    // The listing read by this pass replaces the one the old list pointed into; its records go
    // with the old list.
    if (fresh_ && listingIsCurrent(*fresh_))
        releaseElsewhere(std::exchange(listing_, std::move(*fresh_)));
    fresh_.reset();
    shown_ = std::move(found.shown);
    kindHasContacts_ = found.kindHasContacts;
    endResetModel();
    computing_ = false;
    ++rebuildCount_;
    if (!selectionHeld)
        keepSelectionToShown();
    else if (found.keptSelection.size() != selection_.size())
        setSelection(std::move(found.keptSelection));
    Q_EMIT rebuilt();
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
            ++orderWrites_;
        if (ContactFilter::readsField(field))
            ++filterWrites_;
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
    if (stampNow() != passStamp_) {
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
