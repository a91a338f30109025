#pragma once

#include <SQLiteCpp/Database.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace zd::server {

// The server's SQLite file, in WAL mode: one connection for writes, used by one request at a time
// (a workspace write is a compare-and-set that must not interleave with another), and read
// connections of their own for reads, which never wait for a write or for each other.
class Database {
public:
    // `prepare` runs on every connection as it is opened (functions the statements call).
    explicit Database(const std::filesystem::path& file, std::function<void(SQLite::Database&)> prepare = {});

    // True when this start created the file (the data folder was new).
    bool isNew() const { return isNew_; }

    // Work on the write connection, one request at a time.
    template <class F>
    auto locked(F&& work)
    {
        std::lock_guard lock(mutex_);
        return work(db_);
    }

    // Bookkeeping that may as well be done by a later request: done only when the write
    // connection is free at once, so that a reader never waits for a writer. False when skipped.
    template <class F>
    bool lockedIfFree(F&& work)
    {
        std::unique_lock lock(mutex_, std::try_to_lock);
        if (!lock.owns_lock())
            return false;
        work(db_);
        return true;
    }

    // Work on a read-only connection of the caller's own: it sees the last committed state and
    // waits for no writer.
    template <class F>
    auto reading(F&& work)
    {
        Reader reader(*this);
        return work(*reader.connection);
    }

private:
    struct Reader {
        explicit Reader(Database& database);
        ~Reader();
        Reader(const Reader&) = delete;
        Reader& operator=(const Reader&) = delete;
        Database& database;
        std::unique_ptr<SQLite::Database> connection;
    };

    void createSchema();
    void forgetStepsOfAnotherBoot();
    std::unique_ptr<SQLite::Database> openReader();

    const std::filesystem::path file_;
    const std::function<void(SQLite::Database&)> prepare_;
    bool isNew_;
    SQLite::Database db_;
    std::mutex mutex_;
    std::mutex readersMutex_;
    std::vector<std::unique_ptr<SQLite::Database>> idleReaders_;
};

} // namespace zd::server
