#pragma once

#include <QFuture>
#include <QString>
#include <QThreadPool>

#include <atomic>
#include <memory>
#include <mutex>

struct sqlite3;

namespace SQLite {
class Database;
}

namespace zd {

// Copies a store's write-ahead log back into the store file on a thread of its own. SQLite's own
// checkpoint runs inside the commit that filled the log: it writes back and syncs megabytes while
// the saving thread (the window's) waits, a tenth of a second and more on a busy disk in the
// middle of an import or a sync pass. Here the commit only notes the log's length; once it passes
// SQLite's usual bound a passive checkpoint starts on another connection, which never holds a
// writer or a reader back (what a reader still uses is copied by a later one).
//
// A log is started over only by a commit that finds it copied whole, so one written faster than
// it is copied (an import's batches) only grows: a writer of many commits waits for `copied()`
// (off its thread) once the log `isLong()`, and a commit that finds it four times as long copies
// the rest itself, as SQLite would have. A commit that starts the log over reuses the file as it
// is: only the copying thread cuts a long log back, for a writer that waits for the copy. The
// store's last close copies what is left and removes the log, as before. Main thread, but for the
// copying.
class LogCheckpoints {
public:
    // The log's length, in pages, that starts a copy (SQLite's own bound), that makes it long
    // (64 MiB of pages of 4 KiB), and the length past which a log copied whole for a waiting
    // writer is cut back to nothing.
    static constexpr int startingPages = 1000;
    static constexpr int longPages = 16384;
    static constexpr int keptLogBytes = 16 << 20;

    // Takes over the checkpoints of `db`, the store's one writing connection.
    LogCheckpoints(SQLite::Database& db, QString path);
    // Stops a copy under way at its next page and waits for it: what it did not copy stays in the
    // log for the store's close.
    ~LogCheckpoints();
    LogCheckpoints(const LogCheckpoints&) = delete;
    LogCheckpoints& operator=(const LogCheckpoints&) = delete;

    bool isLong() const { return pages_ >= longPages; }
    // Finishes when the log, as the last commit left it, is copied as far as the readers allow;
    // a copy is started if none runs and the log holds anything. The next commit then starts the
    // log over. A long log copied whole for a caller of this is also cut back before it finishes.
    QFuture<void> copied();

private:
    static int logGrew(void* self, sqlite3* db, const char* name, int pages);
    QFuture<void> start(int fromPages);
    void copy();
    void copyTheRest();
    void cutBack(sqlite3* handle);

    SQLite::Database& db_;
    const QString path_;
    QThreadPool thread_;
    QFuture<void> round_;
    int pages_ = 0; // the log's length after the last commit
    std::mutex connection_; // guards `own_` and `ending_` against the end's interrupt
    std::unique_ptr<SQLite::Database> own_;
    bool ending_ = false;
    std::atomic<bool> awaited_ = false; // a writer waits for the round under way
};

} // namespace zd
