#pragma once

#include "store/Record.h"
#include "store/StoreError.h"

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace SQLite {
class Database;
class Statement;
}

namespace zd {

class ModelContainer;
struct StoreLoadPlan;
struct StoredRows;

struct SortKey {
    int field = 0;
    bool ascending = true;
};

template <class T>
struct FetchDescriptor {
    std::function<bool(const T&)> predicate;             // none: every record
    std::vector<SortKey> sortBy;                         // by stored value, in order of keys
    std::function<bool(const T&, const T&)> lessThan;    // overrides sortBy when set
};

// Orders two stored values: absent first, then by the value's own order.
int compareValues(const Value& a, const Value& b);
// compareValues of a field of two records of one type, reading texts where they are: a sort of a
// million records by a text otherwise copies two texts for every comparison.
int compareFields(const Record& a, const Record& b, int field);

// The one context of a container: an identity map of the records it has loaded, the unsaved
// inserts, changes and deletions, and save()/rollback() over them. Main thread only.
class ModelContext : public QObject {
    Q_OBJECT
public:
    explicit ModelContext(ModelContainer& container);
    ~ModelContext() override;

    ModelContainer& container() const { return container_; }

    void insert(const std::shared_ptr<Record>& record);
    // Makes room for `count` more records of a type, so that inserting many in slices never
    // stops one slice to move the type's lists to a larger home (a million records' list and
    // key index take 100 ms and more to grow).
    void reserve(const EntityInfo& entity, std::size_t count);
    // Deletes the record and, recursively, every record in its to-many lists.
    void remove(const std::shared_ptr<Record>& record);
    // Writes every unsaved change in one transaction; on failure nothing is written and the
    // changes stay unsaved. Throws StoreError.
    void save();
    // Returns every record to its last saved state: inserts dropped, deletions revived, store
    // values staged since the last save forgotten.
    void rollback();
    bool hasChanges() const { return hasChanges_; }

    // A fact about the records that lives inside the store beside them: the next save() writes it
    // in the same transaction as the records, so the file never holds one without the other.
    // The key must not be "schemaVersion", which the container owns.
    void stageStoreValue(const std::string& key, QByteArray value);
    // The value staged for the next save, else the one the store holds; none when never written.
    // Throws StoreError when the store cannot be read.
    std::optional<QByteArray> storeValue(const std::string& key);
    // Moves on whenever a record of the type is inserted, deleted or revived, and at every
    // rollback; field writes leave it alone. Lists compare it to tell a new set of records from
    // edits of the ones they show.
    quint64 membershipRevision(const EntityInfo& entity);
    // Moves on at every change of a record of the type: a field written with another value, and
    // whatever moves membershipRevision. Work spread over event-loop turns reads it before and
    // after to know whether the records it read stayed as they were.
    quint64 contentRevision(const EntityInfo& entity);

    template <class T>
    std::vector<std::shared_ptr<T>> fetch(const FetchDescriptor<T>& descriptor = {})
    {
        std::vector<std::shared_ptr<T>> out;
        const auto& records = liveRecords(T::entityInfo().index);
        // Room for every one when all are wanted: a million records' list is not moved to larger
        // homes as it grows.
        if (!descriptor.predicate)
            out.reserve(records.size());
        for (const auto& record : records) {
            if (record->isDeleted())
                continue;
            auto typed = std::static_pointer_cast<T>(record);
            if (!descriptor.predicate || descriptor.predicate(*typed))
                out.push_back(std::move(typed));
        }
        if (descriptor.lessThan) {
            std::stable_sort(out.begin(), out.end(), [&](const auto& a, const auto& b) { return descriptor.lessThan(*a, *b); });
        } else if (!descriptor.sortBy.empty()) {
            std::stable_sort(out.begin(), out.end(), [&](const auto& a, const auto& b) {
                for (const SortKey& key : descriptor.sortBy) {
                    const int c = compareFields(*a, *b, key.field);
                    if (c != 0)
                        return key.ascending ? c < 0 : c > 0;
                }
                return false;
            });
        }
        return out;
    }

    // Calls visit(const T&) for every live record of a type, in storage order, without building a
    // list: for one pass over many records (a hash set of their keys).
    template <class T, class Visit>
    void forEach(Visit&& visit)
    {
        for (const auto& record : liveRecords(T::entityInfo().index)) {
            if (!record->isDeleted())
                visit(static_cast<const T&>(*record));
        }
    }

    // Calls visit(std::shared_ptr<T>) for the live records at positions [first, last) of a
    // type's storage order and returns how many positions the type has (deleted records not yet
    // saved hold one too): for a pass over many records spread over event-loop turns, which
    // starts again when membershipRevision moved on, as the positions moved with it.
    template <class T, class Visit>
    std::size_t forEachBetween(std::size_t first, std::size_t last, Visit&& visit)
    {
        const auto& records = liveRecords(T::entityInfo().index);
        for (std::size_t i = first; i < std::min(last, records.size()); ++i) {
            if (!records[i]->isDeleted())
                visit(std::static_pointer_cast<T>(records[i]));
        }
        return records.size();
    }

    // Every live record of a type, in storage order; for generic code such as the sync.
    std::vector<std::shared_ptr<Record>> fetchAll(const EntityInfo& entity);

    // A type's records are loaded whole the first time anything uses the type. A store of a
    // million records takes seconds to load, so its owner may load it a piece at a time instead,
    // the rows read elsewhere (StoredRowReader) and made into records here between the turns of
    // the event loop: beginLoading() marks every type not loaded yet as loading and names the
    // rows to read; adopt() makes records of each piece read, in key order; endRows() says the
    // reader found no more; linkOwners() then links the records to their owners a number at a
    // time, and the type is loaded when none waits. Whatever uses a type meanwhile (a fetch, an
    // insert, an owner's list) loads the rest of it at once first, so no one ever meets half a
    // type, and the pieces that still come for it are dropped.
    StoreLoadPlan beginLoading();
    bool isLoading(const EntityInfo& entity) const;
    // False, making nothing, when the type is no longer being loaded a piece at a time.
    bool adopt(StoredRows rows);
    void endRows(const EntityInfo& entity);
    // Returns how many records of the type still wait for their owners.
    std::size_t linkOwners(const EntityInfo& entity, std::size_t count);

    template <class T>
    qsizetype count(const std::function<bool(const T&)>& predicate = {})
    {
        return static_cast<qsizetype>(fetch<T>({ predicate, {}, {} }).size());
    }

    // While one lives, `changed` is held back; when the last goes, one `changed` follows if
    // anything changed meanwhile. A change spread over many event-loop turns (a file import saved
    // in batches) is announced to the lists once, not once per batch.
    class NoticeHold {
    public:
        explicit NoticeHold(ModelContext& context);
        ~NoticeHold();
        NoticeHold(const NoticeHold&) = delete;
        NoticeHold& operator=(const NoticeHold&) = delete;

    private:
        QPointer<ModelContext> context_;
    };
    // Whether a NoticeHold lives: a writer is storing or deleting records in batches over the
    // event loop's turns, and whatever reads the records meanwhile meets them half written.
    bool noticesHeld() const { return noticeHolds_ > 0; }

    bool autosaveEnabled() const { return autosaveEnabled_; }
    void setAutosaveEnabled(bool enabled);
    void setAutosaveDelay(int milliseconds) { autosaveTimer_.setInterval(milliseconds); }
    // An automatic save that failed is tried again after this long (5 s), edit or no edit, and
    // again after each failure, until one succeeds: the disk that was full or the file another
    // program held may be free by then, and the edits are still only in memory.
    void setAutosaveRetryDelay(int milliseconds) { autosaveRetryTimer_.setInterval(milliseconds); }

    // What the records are handed to when the context goes, to be freed elsewhere (the owner
    // frees them on a thread of its own and gives their memory back to the system): a million
    // records took the window most of a second to free at a sign-out, and malloc kept their
    // gigabyte for the process. Unset, they are freed here.
    using ReleaseElsewhere = std::function<void(std::shared_ptr<void> records)>;
    void setReleaseElsewhere(ReleaseElsewhere release) { releaseElsewhere_ = std::move(release); }

Q_SIGNALS:
    // A field of a record in this context changed (synchronously, on every write).
    void recordChanged(zd::Record* record, int field);
    // Something in the context changed; coalesced to one signal per event-loop turn.
    void changed();
    void saved();
    // An automatic save failed (the store's Russian reason); the changes stay unsaved and the save
    // is tried again. `saved` follows once one succeeds.
    void autosaveFailed(const QString& message);
    // The last NoticeHold went: no writer stores or deletes records in batches any more.
    void noticesReleased();

private:
    friend class Record;
    struct EntityState;

    EntityState& state(int entityIndex);
    void ensureLoaded(int entityIndex);
    void makeRemainingRows(int entityIndex);
    void makeRecords(EntityState& es, const EntityInfo& entity, StoredRows rows);
    std::size_t linkOwners(EntityState& es, std::size_t count);
    const std::vector<std::shared_ptr<Record>>& liveRecords(int entityIndex);
    void noteChange(Record* record, int field);
    void noteStructureChange();
    void noteMembershipChange(int entityIndex);
    void announceChange();
    void writeEntity(EntityState& es, const EntityInfo& entity);
    void deleteRows(EntityState& es, std::vector<qint64> keys);
    void writeStoreValues();
    void finishSave();
    void autosave();

    ModelContainer& container_;
    std::vector<std::unique_ptr<EntityState>> states_;
    bool hasChanges_ = false;
    std::map<std::string, QByteArray> stagedValues_;
    bool autosaveEnabled_ = true;
    int noticeHolds_ = 0;
    bool noticeHeld_ = false;  // a change came while held
    QTimer changeTimer_;
    QTimer autosaveTimer_;
    QTimer autosaveRetryTimer_;
    bool autosaveFailing_ = false;
    ReleaseElsewhere releaseElsewhere_;
};

} // namespace zd
