#include "store/LogCheckpoints.h"

#include <QDebug>
#include <QFileInfo>
#include <QtConcurrent/QtConcurrentRun>

#include <SQLiteCpp/Database.h>

#include <sqlite3.h>


namespace zd {

namespace {

void noteFailure(int result)
{
    if (result != SQLITE_OK && result != SQLITE_BUSY && result != SQLITE_INTERRUPT)
        qInfo("The store's log was not copied back: %s", sqlite3_errstr(result));
}

} // namespace

LogCheckpoints::LogCheckpoints(SQLite::Database& db, QString path)
    : db_(db)
    , path_(std::move(path))
{
    thread_.setMaxThreadCount(1);
    // Replaces SQLite's automatic checkpoint, which is a hook of the same kind. The writer keeps
    // no limit on the log's length (SQLite's default): the commit that starts a log over would cut
    // it back to the limit on the saving thread, the window's. The system discards the freed
    // blocks there, and a deletion of a million contacts held the window 0.3-0.6 s at such commits
    // on a busy disk. A long log is cut back here, on the copying thread (cutBack), and removed by
    // the store's close.
    sqlite3_wal_hook(db_.getHandle(), &LogCheckpoints::logGrew, this);
}

LogCheckpoints::~LogCheckpoints()
{
    sqlite3_wal_hook(db_.getHandle(), nullptr, nullptr);
    {
        const std::lock_guard lock(connection_);
        ending_ = true;
        if (own_)
            sqlite3_interrupt(own_->getHandle());
    }
    thread_.waitForDone();
    own_.reset();
}

// Called by SQLite after each commit, on the saving thread, with no lock held.
int LogCheckpoints::logGrew(void* self, sqlite3*, const char*, int pages)
{
    auto* checkpoints = static_cast<LogCheckpoints*>(self);
    checkpoints->pages_ = pages;
    if (pages >= 4 * longPages && checkpoints->round_.isFinished())
        checkpoints->copyTheRest();
    else if (pages >= startingPages)
        checkpoints->start(startingPages);
    return SQLITE_OK;
}

QFuture<void> LogCheckpoints::copied()
{
    awaited_ = true;
    return start(1);
}

QFuture<void> LogCheckpoints::start(int fromPages)
{
    if (round_.isFinished() && pages_ >= fromPages)
        round_ = QtConcurrent::run(&thread_, [this] { copy(); });
    return round_;
}

void LogCheckpoints::copy()
{
    sqlite3* handle = nullptr;
    {
        const std::lock_guard lock(connection_);
        if (ending_)
            return;
        try {
            if (!own_) {
                own_ = std::make_unique<SQLite::Database>(path_.toStdString(), SQLite::OPEN_READWRITE);
                // A connection finds the log at its first read; until then it has none to copy.
                own_->execAndGet("PRAGMA schema_version");
            }
            handle = own_->getHandle();
        } catch (const SQLite::Exception& e) {
            // The log stays as it is until the next commit asks again, or the store closes.
            qInfo("The store's log was not copied back: %s", e.what());
        }
    }
    if (!handle)
        return;
    int logPages = 0;
    int copiedPages = 0;
    const int result = sqlite3_wal_checkpoint_v2(handle, nullptr, SQLITE_CHECKPOINT_PASSIVE, &logPages, &copiedPages);
    noteFailure(result);
    // The file, not the pages in use: a log started over keeps the length it once reached.
    if (awaited_.exchange(false) && result == SQLITE_OK && copiedPages == logPages
        && QFileInfo(path_ + QStringLiteral("-wal")).size() > keptLogBytes)
        cutBack(handle);
}

// A long log copied whole for a writer that waits is cut back here, not by the commit that
// starts it over: SQLite cuts it there, and cutting a log of tens of megabytes (the disk told of
// the freed blocks as it goes) held the window a tenth of a second every few batches of an
// import or a deletion. Only then: the cut holds the store's writer lock, and a commit meanwhile
// would wait for it. This connection waits for no one: a writer or a reader meanwhile leaves the
// log to be cut by the next commit, as before.
void LogCheckpoints::cutBack(sqlite3* handle)
{
    const int result = sqlite3_wal_checkpoint_v2(handle, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
    noteFailure(result);
}

// Only the pages since the last copy here began are left: the rest are in the file already.
void LogCheckpoints::copyTheRest()
{
    noteFailure(sqlite3_wal_checkpoint_v2(db_.getHandle(), nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr));
}

} // namespace zd
