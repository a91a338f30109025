#pragma once

#include <SQLiteCpp/Database.h>

#include <filesystem>
#include <mutex>

namespace zd::server {

// The server's SQLite file. One connection, used by one request at a time: a workspace write is a
// compare-and-set that must not interleave with another, and the server's load is small.
class Database {
public:
    explicit Database(const std::filesystem::path& file);

    // True when this start created the file (the data folder was new).
    bool isNew() const { return isNew_; }

    template <class F>
    auto locked(F&& work)
    {
        std::lock_guard lock(mutex_);
        return work(db_);
    }

private:
    void createSchema();

    bool isNew_;
    SQLite::Database db_;
    std::mutex mutex_;
};

} // namespace zd::server
