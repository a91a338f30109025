#pragma once

#include "services/CRM/ContactFilter.h"

#include <QAbstractTableModel>
#include <QPointer>
#include <QSet>
#include <QUuid>

#include <memory>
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
class ContactListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum ColumnIndex { NameColumn, TypeColumn, DateColumn, CommentColumn, EmailColumn, InstagramColumn,
                       CountryColumn, GenreColumn, StatusColumn, ScoreColumn, ColumnCount };
    enum Role { IdRole = Qt::UserRole + 1, CommentDateRole };

    ContactListModel(ModelContext& context, ContactKind kind, QObject* parent = nullptr);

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
    const std::vector<std::shared_ptr<Contact>>& all() const { return all_; }
    // The live contact with this id, looked up among every contact; null when none.
    std::shared_ptr<Contact> find(const QUuid& id) const;
    // Whether the store holds a contact of this list's kind at all (filters aside).
    bool kindHasContacts() const { return kindHasContacts_; }
    // The column that shows one of the optional flags' columns.
    static int columnFor(int optionalColumnIndex) { return optionalColumnIndex + 1; }
    // The text a column shows for a contact (the newest comment's for the comment column).
    static QString displayText(const Contact& contact, int column);

    const QSet<QUuid>& selection() const { return selection_; }
    bool isSelected(const QUuid& id) const { return selection_.contains(id); }
    void setSelected(const QUuid& id, bool selected);
    void setSelection(QSet<QUuid> ids);
    // The ids of the shown contacts only.
    void selectAllShown();
    void clearSelection() { setSelection({}); }
    QSet<QUuid> shownIds() const;

    // Reads the context again now (also done on its coalesced change signal).
    void rebuild();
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

    QPointer<ModelContext> context_;
    ContactFilter filter_;
    // What the filter reads of every contact besides texts, next to each other in `all_`'s order,
    // so that a keystroke walks a compact array and opens only the records it must search.
    struct Keys {
        ContactKind kind;
        LeadStatus status;
    };
    void readAll();

    std::vector<std::shared_ptr<Contact>> all_;
    std::vector<Keys> keys_;
    // Pointers into `all_`, which owns them: a million contacts shown cost no reference count
    // each, which reaches every record's memory.
    std::vector<Contact*> shown_;
    QSet<QUuid> selection_;
    bool kindHasContacts_ = false;
    // What the sorted `all_` was read at: a new membership, a moved date, or a new kind or
    // status reads the contacts again.
    quint64 membershipSeen_ = 0;
    bool orderStale_ = true;
    bool filterStale_ = false;
    std::unordered_set<const Record*> touched_;
    int rebuildCount_ = 0;
};

} // namespace zd::ui
