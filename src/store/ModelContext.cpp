#include "store/ModelContext.h"

#include "store/ModelContainer.h"
#include "store/StoredRows.h"

#include <QDebug>

#include <memory_resource>
#include <unordered_map>
#include <unordered_set>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

namespace zd {

struct ModelContext::EntityState {
    bool loaded = false;                                // every stored record made and linked to its owners
    // Loading a piece at a time (beginLoading): the pieces come through adopt(). Anything else
    // that uses the type loads the rest at once first, so no one meets half of a type.
    bool loading = false;
    bool rowsMade = false;                              // every stored row is a record (links may wait)
    qint64 nextKey = 0;                                 // 0: not read from the file yet
    // Keys below this were stored before the context made records of its own; the context holds
    // every record above it already (or deleted it), so loading never reads those.
    qint64 storedBelow = 0;
    qint64 madeThrough = 0;                             // the highest stored key made into a record
    // Records made whose to-one fields wait for their owners to be made: the owner's key per field.
    struct PendingOwner {
        Record* record;
        int field;
        qint64 ownerKey;
    };
    std::vector<PendingOwner> pendingOwners;
    std::size_t ownersLinked = 0;                       // of pendingOwners, in order
    quint64 membershipRevision = 0;
    quint64 contentRevision = 0;
    std::vector<std::shared_ptr<Record>> live;          // inserted, stored and not-yet-saved deleted records
    // The records of `live` that the next save writes: inserted, changed or deleted since the
    // last save or rollback. Saves and rollbacks walk these, so they cost what changed, not the
    // size of the store.
    std::vector<Record*> unsaved;
    std::unordered_set<Record*> unsavedSet;             // the same records, to add each once
    // The index's nodes come from blocks of their own, not one allocation each: the index goes
    // with the context to be freed on another thread, and a million nodes the window's thread
    // allocated, freed there one by one, piled up in its allocator's lists until the window's
    // next large allocation sorted them all (60 ms at a sign-out after a large import). Blocks
    // go back whole.
    std::unique_ptr<std::pmr::unsynchronized_pool_resource> keyNodes = std::make_unique<std::pmr::unsynchronized_pool_resource>();
    std::pmr::unordered_map<qint64, Record*> byKey { keyNodes.get() };
    std::unique_ptr<SQLite::Statement> insertStatement;
    std::unique_ptr<SQLite::Statement> updateStatement;
    std::unique_ptr<SQLite::Statement> deleteStatement;
    std::unique_ptr<SQLite::Statement> deleteRangeStatement;
};

namespace {

template <class EntityState>
void markUnsaved(EntityState& es, Record* record)
{
    if (es.unsavedSet.insert(record).second)
        es.unsaved.push_back(record);
}

// Record by record: clearing the set would walk every bucket it grew to in a large import.
template <class EntityState>
void forgetUnsaved(EntityState& es)
{
    for (Record* record : es.unsaved)
        es.unsavedSet.erase(record);
    es.unsaved.clear();
}

int compareDecimals(const std::shared_ptr<const Decimal>& a, const std::shared_ptr<const Decimal>& b)
{
    const Decimal x = a ? *a : Decimal(0);
    const Decimal y = b ? *b : Decimal(0);
    return x < y ? -1 : (y < x ? 1 : 0);
}

template <class T>
int threeWay(const T& a, const T& b)
{
    return a < b ? -1 : (b < a ? 1 : 0);
}

void bindValue(SQLite::Statement& statement, int index, const Record& record, int field)
{
    record.visitValue(
        field, [&](const auto& v) {
            using V = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<V, std::monostate>) {
                statement.bind(index);
            } else if constexpr (std::is_same_v<V, bool>) {
                statement.bind(index, v ? 1 : 0);
            } else if constexpr (std::is_same_v<V, std::int64_t>) {
                statement.bind(index, static_cast<int64_t>(v));
            } else if constexpr (std::is_same_v<V, double>) {
                statement.bind(index, v);
            } else if constexpr (std::is_same_v<V, QString>) {
                const QByteArray utf8 = v.toUtf8();
                statement.bind(index, utf8.constData(), utf8.size());
            } else if constexpr (std::is_same_v<V, QUuid>) {
                statement.bind(index, uuidText(v).toStdString());
            } else if constexpr (std::is_same_v<V, Timestamp>) {
                statement.bind(index, v.msSince1970);
            } else if constexpr (std::is_same_v<V, std::shared_ptr<const Decimal>>) {
                statement.bind(index, decimalToText(v ? *v : Decimal(0)).toStdString());
            } else if constexpr (std::is_same_v<V, std::weak_ptr<Record>>) {
                (void)v;
            }
        });
}

} // namespace

int compareValues(const Value& a, const Value& b)
{
    if (a.index() != b.index())
        return threeWay(a.index(), b.index());
    return std::visit(
        [&](const auto& x) -> int {
            using V = std::decay_t<decltype(x)>;
            const V& y = std::get<V>(b);
            if constexpr (std::is_same_v<V, std::monostate> || std::is_same_v<V, std::weak_ptr<Record>>)
                return 0;
            else if constexpr (std::is_same_v<V, QString>)
                return x.compare(y);
            else if constexpr (std::is_same_v<V, QUuid>)
                return uuidText(x).compare(uuidText(y));
            else if constexpr (std::is_same_v<V, std::shared_ptr<const Decimal>>)
                return compareDecimals(x, y);
            else
                return threeWay(x, y);
        },
        a);
}

int compareFields(const Record& a, const Record& b, int field)
{
    const QString* x = a.valueAs<QString>(field);
    const QString* y = x ? b.valueAs<QString>(field) : nullptr;
    if (x && y)
        return x->compare(*y);
    return compareValues(a.value(field), b.value(field));
}

ModelContext::ModelContext(ModelContainer& container)
    : container_(container)
{
    for (size_t i = 0; i < container.schema().entities().size(); ++i)
        states_.push_back(std::make_unique<EntityState>());
    changeTimer_.setSingleShot(true);
    changeTimer_.setInterval(0);
    connect(&changeTimer_, &QTimer::timeout, this, &ModelContext::changed);
    autosaveTimer_.setSingleShot(true);
    autosaveTimer_.setInterval(1000);
    connect(&autosaveTimer_, &QTimer::timeout, this, &ModelContext::autosave);
    autosaveRetryTimer_.setSingleShot(true);
    autosaveRetryTimer_.setInterval(5000);
    connect(&autosaveRetryTimer_, &QTimer::timeout, this, &ModelContext::autosave);
}

ModelContext::~ModelContext()
{
    // Records may outlive the context (a screen holding one): their guarded pointer to it reads
    // null once it goes, with no write to each of them. Writing a million records of an import,
    // spread over the memory of the threads that made them, held the window a third of a second.
    if (!releaseElsewhere_)
        return;
    // The records and their index by key go; the statements stay to be finalized here, before
    // the container closes the database.
    struct KeyIndex {
        std::unique_ptr<std::pmr::unsynchronized_pool_resource> nodes; // outlives the index
        std::pmr::unordered_map<qint64, Record*> byKey;
    };
    struct Records {
        std::vector<std::vector<std::shared_ptr<Record>>> live;
        std::vector<KeyIndex> keys;
    };
    auto records = std::make_shared<Records>();
    for (auto& es : states_) {
        records->live.push_back(std::move(es->live));
        records->keys.push_back({ std::move(es->keyNodes), std::move(es->byKey) });
    }
    releaseElsewhere_(std::move(records));
}

ModelContext::EntityState& ModelContext::state(int entityIndex)
{
    EntityState& es = *states_.at(static_cast<size_t>(entityIndex));
    if (es.nextKey == 0) {
        const EntityInfo& entity = container_.schema().entity(entityIndex);
        SQLite::Statement query(container_.database(),
            QStringLiteral("SELECT IFNULL(MAX(zd_pk), 0) + 1 FROM %1").arg(ModelContainer::tableName(entity)).toStdString());
        query.executeStep();
        es.nextKey = query.getColumn(0).getInt64();
        es.storedBelow = es.nextKey;
    }
    return es;
}

void ModelContext::ensureLoaded(int entityIndex)
{
    EntityState& es = state(entityIndex);
    if (es.loaded)
        return;
    // First: linking the records loads their owners, which may ask for this type again.
    es.loaded = true;
    es.loading = false;
    makeRemainingRows(entityIndex);
    linkOwners(es, es.pendingOwners.size());
}

void ModelContext::makeRemainingRows(int entityIndex)
{
    EntityState& es = state(entityIndex);
    if (es.rowsMade)
        return;
    const EntityInfo& entity = container_.schema().entity(entityIndex);
    try {
        // A piece at a time, so that the rows read wait as values only a piece at a time.
        constexpr std::size_t piece = 8192;
        RepeatedTexts texts;
        for (qint64 after = es.madeThrough;;) {
            StoredRows rows = readStoredRows(container_.database(), entity, after, es.storedBelow, piece, texts);
            const bool last = rows.size() < piece;
            if (!last)
                after = rows.keys.back();
            makeRecords(es, entity, std::move(rows));
            if (last)
                break;
        }
    } catch (const SQLite::Exception& e) {
        if (std::optional<StoreError> disk = StoreError::fromEnvironment(e, container_.database().getHandle(), container_.path()))
            throw *disk;
        throw StoreError(QStringLiteral("Не удалось прочитать хранилище %1: %2").arg(container_.path(), QString::fromUtf8(e.what())));
    }
    es.rowsMade = true;
}

void ModelContext::makeRecords(EntityState& es, const EntityInfo& entity, StoredRows rows)
{
    const std::size_t fieldCount = entity.fields.size();
    // Room for the rest at the first piece, as its keys' density foretells: growing a million
    // records' key index later moves every entry at once.
    if (es.live.empty() && rows.size() > 1) {
        const double density = double(rows.size()) / double(rows.keys.back() - rows.keys.front() + 1);
        const auto expected = static_cast<std::size_t>(density * double(es.storedBelow - rows.keys.front())) + 1;
        es.live.reserve(expected);
        es.byKey.reserve(expected);
    }
    for (std::size_t row = 0; row < rows.size(); ++row) {
        const qint64 key = rows.keys[row];
        if (key <= es.madeThrough || es.byKey.count(key))
            continue;
        // The values get a home of their own here, beside the record, not in a block of the
        // thread that read them: a pass over many records then reads memory in order.
        Value* const first = rows.values.data() + row * fieldCount;
        std::shared_ptr<Record> record = entity.makeStored(RecordValues(entity, first, fieldCount));
        record->context_ = this;
        record->state_ = Record::State::Stored;
        record->primaryKey_ = key;
        // A to-one field holds its owner's key until the owner is linked.
        for (std::size_t f = 0; f < fieldCount; ++f) {
            if (entity.fields[f].kind != FieldKind::ToOne)
                continue;
            if (const auto* ownerKey = record->valueAs<std::int64_t>(int(f)))
                es.pendingOwners.push_back({ record.get(), static_cast<int>(f), *ownerKey });
            record->values_.set(entity, f, Value {});
        }
        es.byKey.emplace(key, record.get());
        es.live.push_back(std::move(record));
        es.madeThrough = key;
    }
}

std::size_t ModelContext::linkOwners(EntityState& es, std::size_t count)
{
    // In the order the records were made, so that every owner's list keeps the stored order.
    const std::size_t end = std::min(es.pendingOwners.size(), es.ownersLinked + count);
    for (; es.ownersLinked < end; ++es.ownersLinked) {
        const EntityState::PendingOwner& link = es.pendingOwners[es.ownersLinked];
        Record& record = *link.record;
        if (record.isDeleted())
            continue;
        const FieldSpec& field = record.entity().fields[static_cast<size_t>(link.field)];
        makeRemainingRows(field.targetEntityIndex);
        EntityState& owners = *states_[static_cast<size_t>(field.targetEntityIndex)];
        const auto found = owners.byKey.find(link.ownerKey);
        if (found == owners.byKey.end() || found->second->isDeleted())
            continue;
        Record* owner = found->second;
        record.values_.set(record.entity(), static_cast<size_t>(link.field), std::weak_ptr<Record>(owner->shared_from_this()));
        owner->children_[static_cast<size_t>(field.inverseRelation)].push_back(record.shared_from_this());
    }
    if (es.ownersLinked == es.pendingOwners.size()) {
        es.pendingOwners = {};
        es.ownersLinked = 0;
    }
    return es.pendingOwners.size() - es.ownersLinked;
}

StoreLoadPlan ModelContext::beginLoading()
{
    StoreLoadPlan plan;
    plan.path = container_.path();
    for (std::size_t i = 0; i < states_.size(); ++i) {
        EntityState& es = state(static_cast<int>(i));
        if (es.loaded || es.loading)
            continue;
        es.loading = true;
        plan.types.push_back({ &container_.schema().entity(static_cast<int>(i)), es.storedBelow });
    }
    return plan;
}

bool ModelContext::isLoading(const EntityInfo& entity) const
{
    return states_.at(static_cast<size_t>(entity.index))->loading;
}

bool ModelContext::adopt(StoredRows rows)
{
    EntityState& es = *states_.at(static_cast<size_t>(rows.entity));
    if (!es.loading || es.rowsMade)
        return false;
    makeRecords(es, container_.schema().entity(rows.entity), std::move(rows));
    return true;
}

void ModelContext::endRows(const EntityInfo& entity)
{
    EntityState& es = *states_.at(static_cast<size_t>(entity.index));
    if (es.loading)
        es.rowsMade = true;
}

std::size_t ModelContext::linkOwners(const EntityInfo& entity, std::size_t count)
{
    EntityState& es = *states_.at(static_cast<size_t>(entity.index));
    if (!es.loading)
        return 0;
    makeRemainingRows(entity.index);
    const std::size_t waiting = linkOwners(es, count);
    if (waiting == 0) {
        es.loading = false;
        es.loaded = true;
    }
    return waiting;
}

const std::vector<std::shared_ptr<Record>>& ModelContext::liveRecords(int entityIndex)
{
    ensureLoaded(entityIndex);
    return states_[static_cast<size_t>(entityIndex)]->live;
}

std::vector<std::shared_ptr<Record>> ModelContext::fetchAll(const EntityInfo& entity)
{
    std::vector<std::shared_ptr<Record>> out;
    for (const auto& record : liveRecords(entity.index)) {
        if (!record->isDeleted())
            out.push_back(record);
    }
    return out;
}

void ModelContext::insert(const std::shared_ptr<Record>& record)
{
    if (!record)
        return;
    if (record->context_ && record->context_ != this)
        throw StoreError(QStringLiteral("Запись уже принадлежит другому хранилищу"));
    if (record->context_ == this) {
        if (record->state_ == Record::State::Deleted) {
            record->state_ = record->stateBeforeDelete_;
            noteMembershipChange(record->entity().index);
        }
        return;
    }
    const EntityInfo& entity = record->entity();
    EntityState& es = state(entity.index);
    // The stored records keep their order ahead of the new ones.
    if (es.loading)
        ensureLoaded(entity.index);
    record->context_ = this;
    record->state_ = Record::State::Inserted;
    record->primaryKey_ = es.nextKey++;
    es.byKey.emplace(record->primaryKey_, record.get());
    es.live.push_back(record);
    markUnsaved(*states_[static_cast<size_t>(record->entity().index)], record.get());
    noteMembershipChange(entity.index);

    // Records linked to this one before it was inserted come along, as owned children must.
    for (size_t f = 0; f < entity.fields.size(); ++f) {
        if (entity.fields[f].kind != FieldKind::ToOne)
            continue;
        if (auto owner = record->owner(static_cast<int>(f)); owner && owner->state_ == Record::State::New)
            insert(owner);
    }
    for (const auto& list : record->childLists()) {
        const auto copy = list;
        for (const auto& child : copy) {
            if (child->state_ == Record::State::New)
                insert(child);
        }
    }
}

void ModelContext::reserve(const EntityInfo& entity, std::size_t count)
{
    ensureLoaded(entity.index);
    EntityState& es = state(entity.index);
    es.live.reserve(es.live.size() + count);
    es.byKey.reserve(es.byKey.size() + count);
}

void ModelContext::remove(const std::shared_ptr<Record>& record)
{
    if (!record || record->context_ != this || record->isDeleted())
        return;
    const EntityInfo& entity = record->entity();
    for (size_t r = 0; r < entity.toMany.size(); ++r) {
        const auto children = record->children(static_cast<int>(r));
        for (const auto& child : children)
            remove(child);
    }
    for (size_t f = 0; f < entity.fields.size(); ++f) {
        const FieldSpec& field = entity.fields[f];
        if (field.kind != FieldKind::ToOne)
            continue;
        if (auto owner = record->owner(static_cast<int>(f)))
            owner->detachChild(field.inverseRelation, record.get());
    }
    record->stateBeforeDelete_ = record->state_;
    record->state_ = Record::State::Deleted;
    markUnsaved(*states_[static_cast<size_t>(record->entity().index)], record.get());
    noteMembershipChange(entity.index);
}

void ModelContext::save()
{
    if (!hasChanges_ && stagedValues_.empty())
        return;
    SQLite::Database& db = container_.database();
    try {
        SQLite::Transaction transaction(db);
        for (size_t i = 0; i < states_.size(); ++i) {
            if (!states_[i]->unsaved.empty())
                writeEntity(*states_[i], container_.schema().entity(static_cast<int>(i)));
        }
        writeStoreValues();
        transaction.commit();
    } catch (const SQLite::Exception& e) {
        for (auto& es : states_) {
            for (auto* s : { es->insertStatement.get(), es->updateStatement.get(), es->deleteStatement.get(),
                             es->deleteRangeStatement.get() }) {
                if (s)
                    s->tryReset();
            }
        }
        if (const std::optional<StoreError> disk = StoreError::fromEnvironment(e, db.getHandle(), container_.path()))
            throw StoreError(QStringLiteral("Не удалось сохранить данные. %1").arg(disk->message()), disk->kind());
        throw StoreError(QStringLiteral("Не удалось сохранить данные: %1").arg(QString::fromUtf8(e.what())));
    }
    finishSave();
    autosaveTimer_.stop();
    autosaveRetryTimer_.stop();
    autosaveFailing_ = false;
    Q_EMIT saved();
}

void ModelContext::stageStoreValue(const std::string& key, QByteArray value)
{
    Q_ASSERT(key != ModelContainer::schemaVersionKey);
    stagedValues_[key] = std::move(value);
}

std::optional<QByteArray> ModelContext::storeValue(const std::string& key)
{
    if (const auto staged = stagedValues_.find(key); staged != stagedValues_.end())
        return staged->second;
    return container_.storedValue(key);
}

void ModelContext::writeStoreValues()
{
    for (const auto& [key, value] : stagedValues_)
        container_.writeStoredValue(key, value);
}

void ModelContext::writeEntity(EntityState& es, const EntityInfo& entity)
{
    SQLite::Database& db = container_.database();
    const QString table = ModelContainer::tableName(entity);
    if (!es.insertStatement) {
        QString columns = QStringLiteral("zd_pk");
        QString marks = QStringLiteral("?");
        QString assignments;
        for (const FieldSpec& field : entity.fields) {
            columns += QStringLiteral(", ") + ModelContainer::columnName(field);
            marks += QStringLiteral(", ?");
            assignments += (assignments.isEmpty() ? QString() : QStringLiteral(", ")) + ModelContainer::columnName(field) + QStringLiteral(" = ?");
        }
        es.insertStatement = std::make_unique<SQLite::Statement>(db, QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)").arg(table, columns, marks).toStdString());
        es.updateStatement = std::make_unique<SQLite::Statement>(db, QStringLiteral("UPDATE %1 SET %2 WHERE zd_pk = ?").arg(table, assignments).toStdString());
        es.deleteStatement = std::make_unique<SQLite::Statement>(db, QStringLiteral("DELETE FROM %1 WHERE zd_pk = ?").arg(table).toStdString());
        es.deleteRangeStatement = std::make_unique<SQLite::Statement>(
            db, QStringLiteral("DELETE FROM %1 WHERE zd_pk BETWEEN ? AND ?").arg(table).toStdString());
    }
    const int fieldCount = static_cast<int>(entity.fields.size());
    auto bindFields = [&](SQLite::Statement& statement, const Record& record, int firstIndex) {
        for (int f = 0; f < fieldCount; ++f) {
            if (entity.fields[static_cast<size_t>(f)].kind == FieldKind::ToOne) {
                auto owner = record.owner(f);
                if (owner)
                    statement.bind(firstIndex + f, static_cast<int64_t>(owner->primaryKey_));
                else
                    statement.bind(firstIndex + f);
            } else {
                bindValue(statement, firstIndex + f, record, f);
            }
        }
    };
    std::vector<qint64> deletedKeys;
    for (Record* record : es.unsaved) {
        SQLite::Statement* statement = nullptr;
        if (record->state_ == Record::State::Inserted) {
            statement = es.insertStatement.get();
            statement->bind(1, static_cast<int64_t>(record->primaryKey_));
            bindFields(*statement, *record, 2);
        } else if (record->state_ == Record::State::Stored && record->dirty_) {
            statement = es.updateStatement.get();
            bindFields(*statement, *record, 1);
            statement->bind(fieldCount + 1, static_cast<int64_t>(record->primaryKey_));
        } else if (record->state_ == Record::State::Deleted && record->stateBeforeDelete_ == Record::State::Stored) {
            deletedKeys.push_back(record->primaryKey_);
        }
        if (statement) {
            statement->exec();
            statement->reset();
        }
    }
    deleteRows(es, std::move(deletedKeys));
}

void ModelContext::deleteRows(EntityState& es, std::vector<qint64> keys)
{
    // A run of consecutive keys names every key between its ends, so a row between them is one of
    // the run's: such a run goes in one statement, one seek instead of one per row (an import
    // taken back deletes the hundreds of thousands of rows it stored, in runs of consecutive keys).
    std::sort(keys.begin(), keys.end());
    for (std::size_t first = 0; first < keys.size();) {
        std::size_t last = first;
        while (last + 1 < keys.size() && keys[last + 1] == keys[last] + 1)
            ++last;
        SQLite::Statement& statement = first == last ? *es.deleteStatement : *es.deleteRangeStatement;
        statement.bind(1, static_cast<int64_t>(keys[first]));
        if (first != last)
            statement.bind(2, static_cast<int64_t>(keys[last]));
        statement.exec();
        statement.reset();
        first = last + 1;
    }
}

void ModelContext::finishSave()
{
    for (auto& es : states_) {
        std::unordered_set<const Record*> gone;
        for (Record* record : es->unsaved) {
            if (record->state_ == Record::State::Deleted) {
                es->byKey.erase(record->primaryKey_);
                record->context_ = nullptr;
                gone.insert(record);
                continue;
            }
            record->state_ = Record::State::Stored;
            record->dirty_ = false;
            record->savedValues_.reset();
        }
        forgetUnsaved(*es);
        if (gone.empty())
            continue;
        // Out of the type's list, the storage order of the rest kept. The list is walked from its
        // end back to the first deleted record, by address (no record is opened): an import taken
        // back, or contacts deleted batch by batch from the last, go without a walk over the whole
        // list, which at a million records made each batch's save cost the million.
        auto& live = es->live;
        const auto isGone = [&gone](const std::shared_ptr<Record>& r) { return gone.count(r.get()) > 0; };
        std::size_t first = live.size();
        for (std::size_t found = 0; found < gone.size() && first > 0;) {
            if (isGone(live[--first]))
                ++found;
        }
        live.erase(std::remove_if(live.begin() + std::ptrdiff_t(first), live.end(), isGone), live.end());
    }
    stagedValues_.clear();
    hasChanges_ = false;
}

void ModelContext::rollback()
{
    // The to-many lists mirror the owners named by the to-one fields: each unsaved record leaves
    // the lists of the owners it names now and joins those of the owners it named when saved.
    const auto toOneFields = [](const Record& record, const auto& visit) {
        const EntityInfo& entity = record.entity();
        for (size_t f = 0; f < entity.fields.size(); ++f) {
            if (entity.fields[f].kind == FieldKind::ToOne)
                visit(static_cast<int>(f), entity.fields[f].inverseRelation);
        }
    };
    for (auto& es : states_) {
        for (Record* record : es->unsaved) {
            toOneFields(*record, [&](int field, int relation) {
                if (auto owner = record->owner(field))
                    owner->detachChild(relation, record);
            });
        }
    }
    // The inserts dropped from the lists of records live on until the lists of their owners are
    // mended, whoever else held them.
    std::vector<std::shared_ptr<Record>> dropped;
    for (auto& es : states_) {
        const std::size_t droppedBefore = dropped.size();
        for (Record* record : es->unsaved) {
            const bool wasInserted = record->state_ == Record::State::Inserted
                || (record->state_ == Record::State::Deleted && record->stateBeforeDelete_ == Record::State::Inserted);
            if (record->dirty_) {
                record->values_ = std::move(*record->savedValues_);
                record->savedValues_.reset();
                record->dirty_ = false;
            }
            if (wasInserted) {
                es->byKey.erase(record->primaryKey_);
                record->context_ = nullptr;
                record->state_ = Record::State::New;
                for (size_t f = 0; f < record->entity().fields.size(); ++f) {
                    if (record->entity().fields[f].kind == FieldKind::ToOne)
                        record->values_.set(record->entity(), f, Value {});
                }
                for (auto& list : record->childLists())
                    list.clear();
                dropped.push_back(record->shared_from_this());
            } else if (record->state_ == Record::State::Deleted) {
                record->state_ = Record::State::Stored;
            }
        }
        if (dropped.size() > droppedBefore) {
            auto& live = es->live;
            live.erase(std::remove_if(live.begin(), live.end(), [](const auto& r) { return r->state_ == Record::State::New; }), live.end());
        }
    }
    for (auto& es : states_) {
        for (Record* record : es->unsaved) {
            if (record->context_ != this)
                continue;
            toOneFields(*record, [&](int field, int relation) {
                auto owner = record->owner(field);
                if (owner && owner->context_ == this && !owner->isDeleted())
                    owner->attachChild(relation, record->shared_from_this());
            });
        }
        forgetUnsaved(*es);
        ++es->membershipRevision;
        ++es->contentRevision;
    }
    stagedValues_.clear();
    hasChanges_ = false;
    autosaveTimer_.stop();
    autosaveRetryTimer_.stop();
    announceChange();
}

void ModelContext::noteChange(Record* record, int field)
{
    EntityState& es = *states_[static_cast<size_t>(record->entity().index)];
    markUnsaved(es, record);
    ++es.contentRevision;
    Q_EMIT recordChanged(record, field);
    noteStructureChange();
}

void ModelContext::noteStructureChange()
{
    hasChanges_ = true;
    announceChange();
    if (autosaveEnabled_)
        autosaveTimer_.start();
}

void ModelContext::announceChange()
{
    if (noticeHolds_ > 0)
        noticeHeld_ = true;
    else
        changeTimer_.start();
}

ModelContext::NoticeHold::NoticeHold(ModelContext& context)
    : context_(&context)
{
    ++context.noticeHolds_;
}

ModelContext::NoticeHold::~NoticeHold()
{
    if (!context_ || --context_->noticeHolds_ > 0)
        return;
    if (context_->noticeHeld_) {
        context_->noticeHeld_ = false;
        context_->changeTimer_.start();
    }
    Q_EMIT context_->noticesReleased();
}

quint64 ModelContext::membershipRevision(const EntityInfo& entity)
{
    return states_.at(static_cast<size_t>(entity.index))->membershipRevision;
}

quint64 ModelContext::contentRevision(const EntityInfo& entity)
{
    return states_.at(static_cast<size_t>(entity.index))->contentRevision;
}

void ModelContext::noteMembershipChange(int entityIndex)
{
    EntityState& es = *states_[static_cast<size_t>(entityIndex)];
    ++es.membershipRevision;
    ++es.contentRevision;
    noteStructureChange();
}

void ModelContext::setAutosaveEnabled(bool enabled)
{
    autosaveEnabled_ = enabled;
    if (!enabled) {
        autosaveTimer_.stop();
        autosaveRetryTimer_.stop();
    } else if (hasChanges_) {
        autosaveTimer_.start();
    }
}

void ModelContext::autosave()
{
    try {
        save();
    } catch (const StoreError& error) {
        // Once for a run of failures; the listeners show the reason for as long as it lasts.
        if (!autosaveFailing_)
            qWarning() << "autosave failed:" << error.message();
        autosaveFailing_ = true;
        if (autosaveEnabled_)
            autosaveRetryTimer_.start();
        Q_EMIT autosaveFailed(error.message());
    }
}

} // namespace zd
