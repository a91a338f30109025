#pragma once

#include "store/Entity.h"
#include "store/Value.h"

#include <QByteArray>
#include <QHash>
#include <QString>

#include <cstddef>
#include <memory>
#include <vector>

namespace SQLite {
class Database;
}

namespace zd {

// Rows of one record type as the store file holds them, read into plain values and not yet made
// into records: a large store is read on the file-work threads and its records are made on the
// thread that owns them. A to-one field holds the owner's key (std::int64_t) or nothing.
struct StoredRows {
    int entity = -1;
    std::size_t fieldCount = 0;
    std::vector<qint64> keys;   // ascending
    std::vector<Value> values;  // fieldCount per row, in field order, row after row

    bool empty() const { return keys.empty(); }
    std::size_t size() const { return keys.size(); }
    // Rows [from, from + count), moved out of these.
    StoredRows take(std::size_t from, std::size_t count);
};

// The texts a type's rows repeat (a status, a kind, a city), each made once and shared by every
// record that holds it: a million contacts imported from one file hold a few dozen different
// values in most of their text fields, and a copy of each would take the load's time and memory.
class RepeatedTexts {
public:
    // The text of these UTF-8 bytes in `column`: the one made before when it is a short text
    // the column repeats, else a new one.
    QString text(int column, const char* utf8, int size);

private:
    std::vector<QHash<QByteArray, QString>> columns_;
};

// The rows of a type whose keys lie strictly between `after` and `before`, in key order, at most
// `limit` of them. Throws SQLite::Exception.
StoredRows readStoredRows(SQLite::Database& database, const EntityInfo& entity, qint64 after, qint64 before,
                          std::size_t limit, RepeatedTexts& texts);

// What a context that loads its records a piece at a time asks to be read: for each record type
// not loaded yet, the keys below which the rows were stored before the context made any of its
// own (ModelContext::beginLoading).
struct StoreLoadPlan {
    struct Type {
        const EntityInfo* entity = nullptr;
        qint64 storedBelow = 0;
    };
    QString path;
    std::vector<Type> types;
};

// Reads a store file's rows for a plan over a read-only connection of its own, so it may run on
// any thread (one at a time) while the context's own connection saves: the write-ahead log lets
// a reader and a writer meet. The context made every row above the keys the plan names, or the
// ones it will skip, itself.
class StoredRowReader {
public:
    explicit StoredRowReader(StoreLoadPlan plan);
    ~StoredRowReader();
    StoredRowReader(const StoredRowReader&) = delete;
    StoredRowReader& operator=(const StoredRowReader&) = delete;

    const StoreLoadPlan& plan() const { return plan_; }
    // The next rows of the plan's type at `typeIndex` after the key `after`, at most `limit`.
    // Throws StoreError when the file cannot be read.
    StoredRows read(std::size_t typeIndex, qint64 after, std::size_t limit);

private:
    StoreLoadPlan plan_;
    std::unique_ptr<SQLite::Database> database_;
    std::vector<RepeatedTexts> texts_;  // per type of the plan
};

} // namespace zd
