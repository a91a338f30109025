#pragma once

#include "services/CRM/ContactFilter.h"

#include <QAbstractTableModel>
#include <QCoro/QCoroTask>
#include <QPointer>
#include <QSet>
#include <QUuid>

#include <algorithm>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <unordered_set>
#include <vector>

namespace zd {
class ModelContext;
class Record;
}

namespace zd::ui {

// The contacts one list shows, newest first, filtered by its kind, status, Type and search, and
// the set of selected contact ids that the cards and the table share. The list is computed when
// the context's records or the filter change, never while painting: a write to a field no filter
// reads repaints that one row, a new comment the row of its contact. Rows are contacts; the
// columns are the table's, the name first and then the nine optional ones.
//
// The list is computed a slice of `contactsPerTurn` contacts a turn of the event loop: a keystroke
// in the search over a million contacts held the window seconds. A store of a slice or fewer is
// computed at once. Until a pass ends, the list shown before stays (`computing()`), and a new
// filter, search or change of the contacts starts the pass again; `rebuilt` tells of its end.
class ContactListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    static constexpr std::size_t contactsPerTurn = 65536;
    // The shown contacts "select all" and the deletion's question walk a turn (never more than
    // `contactsPerTurn`): each id is looked up and kept in sets of up to a million ids, a miss in
    // memory each, and a slice of 65,536 held the window 60-220 ms.
    static constexpr std::size_t idsPerTurn = 16384;

    enum ColumnIndex { NameColumn, TypeColumn, DateColumn, CommentColumn, EmailColumn, InstagramColumn,
                       CountryColumn, GenreColumn, StatusColumn, ScoreColumn, ColumnCount };
    enum Role { IdRole = Qt::UserRole + 1, CommentDateRole };

    ContactListModel(ModelContext& context, ContactKind kind, QObject* parent = nullptr,
                     std::size_t perTurn = contactsPerTurn);
    ~ContactListModel() override;

    ContactKind kind() const { return filter_.kind; }
    const ContactFilter& filter() const { return filter_; }
    void setStatusFilter(std::optional<LeadStatus> status);
    void setTypeFilter(std::optional<QString> type);
    void setSearch(const QString& search);
    // Clears the status and Type filters and the search at once.
    void resetFilters();

    // The shown contacts in display order, held by all() until the list is computed again.
    const std::vector<Contact*>& contacts() const { return shown_; }
    std::shared_ptr<Contact> contact(int row) const;
    // Every contact of every kind, newest first, as the list last read them.
    const std::vector<std::shared_ptr<Contact>>& all() const { return listing_.all; }
    // The live contact with this id, looked up among every contact; null when none. The shown
    // row given, when it holds the contact, spares the walk (a million shown walked at a click).
    std::shared_ptr<Contact> find(const QUuid& id, int row = -1) const;
    // Whether the store holds a contact of this list's kind at all (filters aside).
    bool kindHasContacts() const { return kindHasContacts_; }
    // The column that shows one of the optional flags' columns.
    static int columnFor(int optionalColumnIndex) { return optionalColumnIndex + 1; }
    // The text a column shows for a contact (the newest comment's for the comment column).
    static QString displayText(const Contact& contact, int column);

    // The selection as it stands: a "select all" under way is not in it yet (see settleSelection()).
    const QSet<QUuid>& selection() const { return selection_; }
    bool isSelected(const QUuid& id) const { return selection_.contains(id); }
    void setSelected(const QUuid& id, bool selected);
    void setSelection(QSet<QUuid> ids);
    // Ticks the shown contacts only: at once for a slice's contacts or fewer, else over the next
    // turns, the ticks shown before staying meanwhile (`collecting()`).
    void selectAllShown();
    void clearSelection() { setSelection({}); }
    QSet<QUuid> shownIds() const;
    // Hands those of `ids` that the list shows to `done`, found a slice a turn as "select all"
    // finds its ids (at once for a slice or fewer).
    void findShown(QSet<QUuid> ids, std::function<void(QSet<QUuid>)> done);
    // Whether a "select all" or findShown() is under way.
    bool collecting() const { return !collections_.empty(); }
    // Ends what is being collected at once, each in the order asked, so that the user's next step
    // (a tick, a press on a row, a deletion asked for) meets the selection as if every click had
    // been done in one go. Done too before another list is shown and before the selection changes.
    void settleSelection();

    // Computes the list again (also done on the context's coalesced change signal): at once for a
    // slice's contacts or fewer, else over the next turns.
    void rebuild();
    // Whether a pass is under way; the list shown is the one before it.
    bool computing() const { return computing_; }
    // Whether a list was computed at all: a screen opened on a large store waits for its first.
    bool listed() const { return rebuildCount_ > 0; }
    // How many contacts a turn reads or filters; for tests that watch a pass between its slices.
    void setContactsPerTurn(std::size_t count) { perTurn_ = std::max<std::size_t>(count, 1); }
    // How many times the list was computed, for tests that hold it to "not per paint".
    int rebuildCount() const { return rebuildCount_; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

Q_SIGNALS:
    // The shown list was computed again (count, empty state and selection may have changed).
    void rebuilt();
    void selectionChanged();

private:
    void noteRecordChange(Record* record, int field);
    void applyChanges();
    void repaintRows();
    void keepSelectionToShown();
    void applySelection(QSet<QUuid> ids);
    void announceSelection();
    // The shown contacts walked for their ids by "select all" or findShown(): the walk's end
    // applies them. A list shown or a selection changed meanwhile first ends the walks at once,
    // so that the pointers they walk stay the shown list's and the order of the clicks holds.
    struct Collection {
        quint64 number = 0;
        std::optional<QSet<QUuid>> among;
        QSet<QUuid> ids;
        std::size_t next = 0;
        std::function<void(QSet<QUuid>)> done;
    };
    void collect(std::optional<QSet<QUuid>> among, std::function<void(QSet<QUuid>)> done);
    QCoro::Task<> collectOverTurns(quint64 number);
    bool collectSlice(Collection& collection, std::size_t count) const;
    std::size_t idsSlice() const { return std::min(perTurn_, idsPerTurn); }
    void endCollection(std::list<Collection>::iterator collection);

    QPointer<ModelContext> context_;
    ContactFilter filter_;
    // What the filter reads of every contact besides texts, next to each other in `all`'s order,
    // so that a keystroke walks a compact array and opens only the records it must search.
    struct Keys {
        ContactKind kind;
        LeadStatus status;
    };
    // Where the contacts stood when a listing was read, or a pass started: their membership and
    // the writes so far to the fields that order them or that the filter reads.
    struct Stamp {
        quint64 membership = 0;
        quint64 orderWrites = 0;
        quint64 filterWrites = 0;
        friend bool operator==(const Stamp&, const Stamp&) = default;
    };
    // Every contact, newest first, as read at `stamp` (its filter writes aside); none is read
    // before the first pass.
    struct Listing {
        std::vector<std::shared_ptr<Contact>> all;
        std::vector<Keys> keys;
        std::optional<Stamp> stamp;
    };
    // What one pass found, shown at its end.
    struct Found {
        std::vector<Contact*> shown;
        QSet<QUuid> keptSelection;
        bool kindHasContacts = false;
    };

    // A listing being read, up to `next` of the `stored` positions.
    struct Reading {
        // Defined out of line: clang cannot see a nested class's default member initialisers
        // before the enclosing class is complete, and refuses `std::optional<Reading>::emplace()`.
        Reading();
        Listing listing;
        std::vector<double> dates;
        std::size_t stored = 0;
        std::size_t next = 0;
    };

    Stamp stampNow() const;
    std::size_t sliceEnd(std::size_t next, std::size_t size) const;
    bool listingIsCurrent(const Listing& listing) const;
    QCoro::Task<> compute(quint64 pass);
    QCoro::Task<bool> readListing(quint64 pass);
    bool goesOn(quint64 pass) const;
    void filterSlice(const Listing& listing, std::size_t first, std::size_t last, Found& found) const;
    void show(Found found, bool selectionHeld);
    static void releaseElsewhere(Listing listing);

    std::size_t perTurn_ = contactsPerTurn;
    // The listing the shown list points into, and one read by a pass since, not shown yet (a
    // newer pass takes it on instead of reading every contact again).
    Listing listing_;
    std::optional<Listing> fresh_;
    std::optional<Reading> reading_;
    // Pointers into `listing_.all`, which owns them: a million contacts shown cost no reference
    // count each, which reaches every record's memory.
    std::vector<Contact*> shown_;
    QSet<QUuid> selection_;
    quint64 selectionChanges_ = 0;
    bool kindHasContacts_ = false;
    quint64 orderWrites_ = 0;
    quint64 filterWrites_ = 0;
    // The newest pass and where the contacts stood when it started.
    quint64 pass_ = 0;
    Stamp passStamp_;
    bool computing_ = false;
    std::unordered_set<const Record*> touched_;
    int rebuildCount_ = 0;
    std::list<Collection> collections_;
    quint64 collectionsAsked_ = 0;
};

} // namespace zd::ui
