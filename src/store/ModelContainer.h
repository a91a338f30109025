#pragma once

#include "store/Entity.h"
#include "store/StoreError.h"

#include <QByteArray>
#include <QFuture>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace SQLite {
class Database;
}

namespace zd {

class LogCheckpoints;
class ModelContext;

// One store file opened for one schema, with its main context.
// A file written under another schema version is refused and left as it is.
class ModelContainer : public QObject {
    Q_OBJECT
public:
    // Throws StoreError when the file cannot be opened or belongs to another schema version.
    ModelContainer(const Schema& schema, const QString& path, QObject* parent = nullptr);
    ~ModelContainer() override;

    const Schema& schema() const { return schema_; }
    const QString& path() const { return path_; }
    ModelContext& mainContext() { return *context_; }
    SQLite::Database& database() { return *db_; }

    // A writer of many commits in a row (an import's batches) asks before each whether the
    // write-ahead log grew long, and if so lets the copy of it finish off its own thread, so that
    // its next commit starts the log over (LogCheckpoints).
    bool logIsLong() const;
    QFuture<void> logCopied();

    // While one lives, commits go to the log without waiting for the disk: a writer of many
    // commits in a row (an import's batches) held the window on each sync of the log, a tenth of a
    // second and more while the log's copy synced the store file beside it. A commit's rows are
    // safe from a killed program at once, and from a power cut once `syncLog` returned: the writer
    // ends its span, then syncs off its thread before it says it is done. Saves made meanwhile
    // (an edit's) ride along. Spans nest.
    class UnsyncedCommits {
    public:
        explicit UnsyncedCommits(ModelContainer& container);
        ~UnsyncedCommits();
        UnsyncedCommits(const UnsyncedCommits&) = delete;
        UnsyncedCommits& operator=(const UnsyncedCommits&) = delete;

    private:
        ModelContainer& container_;
    };
    // Syncs the log of the store at `path` to the disk. Any thread.
    static void syncLog(const QString& path);

    // From now on, a store going hands the closing of its file (the log's last copy into it, the
    // file's sync) to `closer`, to run elsewhere: the program's end, which waits on no disk. None
    // (the default) closes it in the destructor. Main thread.
    using FileCloser = std::function<void(std::function<void()> closing)>;
    static void setFileCloser(FileCloser closer);

    // Writes a consistent copy of the store to another file with SQLite's online backup.
    void backupTo(const QString& destination);

    // The store's own facts live in zd_meta beside the records: its schema version under this key,
    // and whatever its owners keep about the records (ModelContext::stageStoreValue). Other keys
    // are unknown to a build that predates them and left alone by it.
    static constexpr const char* schemaVersionKey = "schemaVersion";
    // The value saved under a key; none when never written. Throws StoreError.
    std::optional<QByteArray> storedValue(const std::string& key);

    // The schema version of the store file at `path`, read without writing a byte of it. None
    // when the file holds nothing yet: it is missing, 0 bytes long, or an SQLite file without a
    // single table (what a first session whose write-ahead log was lost leaves); such a file opens
    // as a new store. Empty for a file with the store's tables but no version. Throws StoreError:
    // notAStore for a file that holds anything else, another kind when the disk or a lock kept it
    // from being read.
    static std::optional<QString> storedSchemaVersion(const QString& path);

    static QString tableName(const EntityInfo& entity);
    static QString columnName(const FieldSpec& field);

private:
    friend class ModelContext;

    // Inside the context's save transaction; throws SQLite::Exception for it to roll back.
    void writeStoredValue(const std::string& key, const QByteArray& value);
    static bool holdsNothing(SQLite::Database& probe);
    void checkExistingFile();
    void createTables();

    const Schema& schema_;
    QString path_;
    std::unique_ptr<SQLite::Database> db_;
    std::unique_ptr<LogCheckpoints> checkpoints_; // goes before `db_`, whose close is the last
    std::unique_ptr<ModelContext> context_;
    int unsyncedSpans_ = 0;
};

} // namespace zd
