#include "Database.h"

#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include <fstream>
#include <stdexcept>
#include <string>

namespace zd::server {

namespace {

constexpr int schemaVersion = 1;
// Reads at once; a further read waits for one of them, a statement or two.
constexpr std::size_t maxReaders = 16;
// A reader's page cache: reads are short, and hundreds of workers may read at once.
constexpr const char* readerCacheSize = "PRAGMA cache_size=-512";

// Tells one start of the machine from another.
std::string readBootId()
{
    std::ifstream file("/proc/sys/kernel/random/boot_id");
    std::string id;
    std::getline(file, id);
    return id;
}

} // namespace

Database::Database(const std::filesystem::path& file, std::function<void(SQLite::Database&)> prepare)
    : file_(file)
    , prepare_(std::move(prepare))
    , isNew_(!std::filesystem::exists(file))
    , db_(file.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE)
{
    db_.exec("PRAGMA journal_mode=WAL");
    db_.exec("PRAGMA synchronous=NORMAL");
    db_.exec("PRAGMA foreign_keys=ON");
    db_.setBusyTimeout(5000);
    createSchema();
    if (prepare_)
        prepare_(db_);
}

std::unique_ptr<SQLite::Database> Database::openReader()
{
    auto reader = std::make_unique<SQLite::Database>(file_.string(), SQLite::OPEN_READONLY);
    reader->setBusyTimeout(5000);
    reader->exec(readerCacheSize);
    if (prepare_)
        prepare_(*reader);
    return reader;
}

std::unique_ptr<SQLite::Database> Database::openAsideReader()
{
    auto reader = openReader();
    reader->setBusyTimeout(50);
    return reader;
}

Database::Reader::Reader(Database& owner)
    : database(owner)
{
    {
        std::unique_lock lock(database.readersMutex_);
        database.readerFree_.wait(lock, [&] { return !database.idleReaders_.empty() || database.openReaders_ < maxReaders; });
        if (!database.idleReaders_.empty()) {
            connection = std::move(database.idleReaders_.back());
            database.idleReaders_.pop_back();
            return;
        }
        ++database.openReaders_;
    }
    try {
        connection = database.openReader();
    } catch (...) {
        {
            std::lock_guard lock(database.readersMutex_);
            --database.openReaders_;
        }
        database.readerFree_.notify_one();
        throw;
    }
}

Database::Reader::~Reader()
{
    {
        std::lock_guard lock(database.readersMutex_);
        database.idleReaders_.push_back(std::move(connection));
    }
    database.readerFree_.notify_one();
}

void Database::createSchema()
{
    SQLite::Transaction transaction(db_);
    db_.exec("CREATE TABLE IF NOT EXISTS meta (key TEXT PRIMARY KEY, value TEXT NOT NULL)");
    {
        SQLite::Statement read(db_, "SELECT value FROM meta WHERE key = 'schemaVersion'");
        if (read.executeStep() && read.getColumn(0).getString() != std::to_string(schemaVersion))
            throw std::runtime_error("the data folder was written by another version of the server");
    }
    db_.exec(R"sql(
        CREATE TABLE IF NOT EXISTS users (
            id TEXT PRIMARY KEY,
            email TEXT NOT NULL UNIQUE,
            name TEXT NOT NULL,
            role TEXT NOT NULL DEFAULT 'user',
            profile TEXT NOT NULL DEFAULT '{}',
            blocked INTEGER NOT NULL DEFAULT 0,
            password_hash TEXT NOT NULL,
            created_at REAL NOT NULL,
            last_active REAL NOT NULL,
            lead_count INTEGER);
        CREATE TABLE IF NOT EXISTS sessions (
            token_hash TEXT PRIMARY KEY,
            user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
            created_at REAL NOT NULL);
        CREATE INDEX IF NOT EXISTS sessions_user ON sessions(user_id);
        CREATE TABLE IF NOT EXISTS codes (
            email TEXT NOT NULL,
            purpose TEXT NOT NULL,
            code_hash TEXT NOT NULL,
            expires_at REAL NOT NULL,
            failed_attempts INTEGER NOT NULL DEFAULT 0,
            PRIMARY KEY (email, purpose));
        CREATE TABLE IF NOT EXISTS code_events (
            email TEXT NOT NULL,
            purpose TEXT NOT NULL,
            kind TEXT NOT NULL,
            at REAL NOT NULL);
        CREATE INDEX IF NOT EXISTS code_events_address ON code_events(email, purpose, kind, at);
        DROP TABLE IF EXISTS code_requests;
        CREATE TABLE IF NOT EXISTS login_failures (
            source TEXT NOT NULL,
            email TEXT NOT NULL,
            at REAL NOT NULL,
            pending INTEGER NOT NULL DEFAULT 0);
        CREATE INDEX IF NOT EXISTS login_failures_at ON login_failures(at);
        CREATE INDEX IF NOT EXISTS login_failures_source ON login_failures(source, email, at);
        CREATE INDEX IF NOT EXISTS login_failures_email ON login_failures(email, at);
        CREATE TABLE IF NOT EXISTS workspaces (
            user_id TEXT PRIMARY KEY REFERENCES users(id) ON DELETE CASCADE,
            version INTEGER NOT NULL,
            data TEXT NOT NULL,
            updated_at REAL NOT NULL);
        CREATE TABLE IF NOT EXISTS workspace_revisions (
            user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
            revision TEXT NOT NULL,
            parent TEXT NOT NULL,
            version INTEGER NOT NULL,
            PRIMARY KEY (user_id, revision)) WITHOUT ROWID;
        CREATE TABLE IF NOT EXISTS media (
            id TEXT PRIMARY KEY,
            owner_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
            name TEXT NOT NULL,
            mime TEXT NOT NULL,
            size INTEGER NOT NULL,
            purpose TEXT NOT NULL,
            created_at REAL NOT NULL);
    )sql");
    db_.exec("INSERT OR IGNORE INTO meta (key, value) VALUES ('schemaVersion', '" + std::to_string(schemaVersion) + "')");
    nameWorkspaceRevisions();
    keepOneLineOfNames();
    forgetStepsOfAnotherBoot();
    transaction.commit();
}

// A data folder of a server that numbered its workspaces only gets the column for their lineage;
// copies stored before it have none until their next upload, and their clients go by the number.
// One of a server that kept the names without their numbers gets the numbers from the names,
// which begin with them, so its history is bounded like any other.
void Database::nameWorkspaceRevisions()
{
    SQLite::Statement columns(db_, "SELECT 1 FROM pragma_table_info('workspaces') WHERE name = 'revision'");
    if (!columns.executeStep())
        db_.exec("ALTER TABLE workspaces ADD COLUMN revision TEXT");
    SQLite::Statement numbered(db_, "SELECT 1 FROM pragma_table_info('workspace_revisions') WHERE name = 'version'");
    if (!numbered.executeStep()) {
        db_.exec("ALTER TABLE workspace_revisions ADD COLUMN version INTEGER NOT NULL DEFAULT 0");
        db_.exec("UPDATE workspace_revisions SET version = CAST(substr(revision, 1, instr(revision, '-') - 1) AS INTEGER)");
    }
    db_.exec("CREATE INDEX IF NOT EXISTS workspace_revisions_by_version ON workspace_revisions(user_id, version)");
}

// An account's kept names are to form one line, which answers a lineage by two lookups. An earlier
// server kept names of other lines beside it (those below a copy stored over an unnamed one, say):
// once, each account keeps only the line that leads to its stored copy, the names a lineage walk
// from that copy would have found.
void Database::keepOneLineOfNames()
{
    SQLite::Statement done(db_, "SELECT 1 FROM meta WHERE key = 'workspaceNamesFormOneLine'");
    if (done.executeStep())
        return;
    done.reset();
    db_.exec(R"sql(
        WITH RECURSIVE line(user_id, revision, parent, version) AS (
            SELECT r.user_id, r.revision, r.parent, r.version FROM workspace_revisions r
                JOIN workspaces w ON w.user_id = r.user_id AND w.revision = r.revision AND w.version = r.version
            UNION ALL
            SELECT r.user_id, r.revision, r.parent, r.version FROM workspace_revisions r
                JOIN line l ON r.user_id = l.user_id AND r.revision = l.parent AND r.version = l.version - 1)
        DELETE FROM workspace_revisions WHERE (user_id, revision) NOT IN (SELECT user_id, revision FROM line);
        INSERT INTO meta (key, value) VALUES ('workspaceNamesFormOneLine', '1');
    )sql");
}

// Codes, code requests, wrong tries and failed sign-ins are timed on the steady clock, which
// starts again with the machine: after a restart their times mean nothing, and they go (a code
// is asked for again). A data folder of a server that timed them on the wall clock has no boot
// noted, so they go too.
void Database::forgetStepsOfAnotherBoot()
{
    const std::string boot = readBootId();
    SQLite::Statement noted(db_, "SELECT value FROM meta WHERE key = 'steadyClockBoot'");
    if (noted.executeStep() && noted.getColumn(0).getString() == boot)
        return;
    noted.reset();
    db_.exec("DELETE FROM codes; DELETE FROM code_events; DELETE FROM login_failures");
    SQLite::Statement note(db_, "INSERT OR REPLACE INTO meta (key, value) VALUES ('steadyClockBoot', ?)");
    note.bind(1, boot);
    note.exec();
}

} // namespace zd::server
