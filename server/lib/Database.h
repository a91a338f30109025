#pragma once

#include <SQLiteCpp/Database.h>

#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace zd::server {

// The server's SQLite file, in WAL mode: one connection for writes, used by one request at a time
// (a workspace write is a compare-and-set that must not interleave with another), and a few read
// connections, which never wait for a write. A read takes one for the statements it runs and gives
// it back; opening a connection per request would cost more than the read (a burst of hundreds of
// requests opening theirs at once took seconds), so they are kept and shared.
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

    // Work on a read-only connection kept aside for one thread (the one that reads requests), so
    // that it never waits for the others' reads; SQLite's busy wait on it is short. Quick lookups
    // only.
    template <class F>
    auto readingAside(F&& work)
    {
        std::lock_guard lock(asideMutex_);
        if (!aside_)
            aside_ = openAsideReader();
        return work(*aside_);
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
    void nameWorkspaceRevisions();
    void keepOneLineOfNames();
    void forgetStepsOfAnotherBoot();
    std::unique_ptr<SQLite::Database> openReader();
    std::unique_ptr<SQLite::Database> openAsideReader();

    const std::filesystem::path file_;
    const std::function<void(SQLite::Database&)> prepare_;
    bool isNew_;
    SQLite::Database db_;
    std::mutex mutex_;
    std::mutex readersMutex_;
    std::condition_variable readerFree_;
    std::vector<std::unique_ptr<SQLite::Database>> idleReaders_;
    std::size_t openReaders_ = 0;
    std::mutex asideMutex_;
    std::unique_ptr<SQLite::Database> aside_;
};

} // namespace zd::server
