#include "store/ModelContainer.h"

#include "store/LogCheckpoints.h"
#include "store/ModelContext.h"

#include <QFile>
#include <QFileInfo>

#include <SQLiteCpp/Backup.h>
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include <fcntl.h>
#include <unistd.h>

namespace zd {

namespace {

// The store's own facts (the schema version) live beside the record tables.
const char* const kVersionQuery = "SELECT value FROM zd_meta WHERE key = 'schemaVersion'";
const char* const kCreateMeta = "CREATE TABLE IF NOT EXISTS zd_meta (key TEXT PRIMARY KEY, value TEXT NOT NULL)";
const char* const kInsertVersion = "INSERT OR IGNORE INTO zd_meta (key, value) VALUES ('schemaVersion', ?)";
const char* const kValueQuery = "SELECT value FROM zd_meta WHERE key = ?";
const char* const kWriteValue = "INSERT OR REPLACE INTO zd_meta (key, value) VALUES (?, ?)";

QString sqlType(const FieldSpec& field)
{
    switch (field.kind) {
    case FieldKind::Integer:
    case FieldKind::Boolean:
    case FieldKind::ToOne:
        return QStringLiteral("INTEGER");
    case FieldKind::Double:
    case FieldKind::Date:
        return QStringLiteral("REAL");
    case FieldKind::Text:
    case FieldKind::Decimal:
    case FieldKind::Uuid:
        return QStringLiteral("TEXT");
    }
    return QStringLiteral("TEXT");
}

QString quoted(const QString& identifier)
{
    QString escaped = identifier;
    escaped.replace(u'"', QStringLiteral("\"\""));
    return u'"' + escaped + u'"';
}

} // namespace

QString ModelContainer::tableName(const EntityInfo& entity)
{
    return quoted(QString::fromStdString(entity.name));
}

QString ModelContainer::columnName(const FieldSpec& field)
{
    return quoted(QString::fromStdString(field.name));
}

ModelContainer::ModelContainer(const Schema& schema, const QString& path, QObject* parent)
    : QObject(parent)
    , schema_(schema)
    , path_(path)
{
    checkExistingFile();
    try {
        db_ = std::make_unique<SQLite::Database>(path.toStdString(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        db_->exec("PRAGMA journal_mode=WAL");
        // Each commit syncs the log before it returns: a save the user saw finish survives a
        // power cut, not only a killed process. The beats, sales and projects have no other copy.
        db_->exec("PRAGMA synchronous=FULL");
        db_->setBusyTimeout(1000);
        // Deleted rows are zeroed in the pages they leave, as before, but a page they leave empty
        // goes to the free list unwritten. Zeroing it meant writing every freed page into the log
        // on the saving thread: deleting a million contacts wrote and copied back twice the pages,
        // and each batch of the deletion took twice as long. The copy taken before a bulk deletion
        // holds every deleted row anyway.
        db_->exec("PRAGMA secure_delete=FAST");
        {
            // The tables and the version row are written at every start and again at the next one
            // if a power cut takes them: a store whose tables never left the log holds nothing and
            // opens as a new one. So they wait for no sync of the disk, which a first start paid
            // in a good part of its time before the window.
            const UnsyncedCommits unsynced(*this);
            createTables();
        }
        checkpoints_ = std::make_unique<LogCheckpoints>(*db_, path_);
    } catch (const SQLite::Exception& e) {
        if (std::optional<StoreError> disk = StoreError::fromEnvironment(e, db_ ? db_->getHandle() : nullptr, path))
            throw *disk;
        throw StoreError(QStringLiteral("Не удалось открыть хранилище %1: %2").arg(path, QString::fromUtf8(e.what())));
    }
    context_ = std::make_unique<ModelContext>(*this);
}

namespace {

ModelContainer::FileCloser& fileCloser()
{
    static ModelContainer::FileCloser closer;
    return closer;
}

} // namespace

ModelContainer::~ModelContainer()
{
    context_.reset();
    if (!fileCloser())
        return;
    // The copier goes before the connection it copies for, as the members would.
    struct OpenFile {
        std::unique_ptr<SQLite::Database> db;
        std::unique_ptr<LogCheckpoints> checkpoints;
    };
    auto file = std::make_shared<OpenFile>(OpenFile { std::move(db_), std::move(checkpoints_) });
    fileCloser()([file] {
        file->checkpoints.reset();
        file->db.reset();
    });
}

void ModelContainer::setFileCloser(FileCloser closer)
{
    fileCloser() = std::move(closer);
}

std::optional<QString> ModelContainer::storedSchemaVersion(const QString& path)
{
    if (!QFileInfo(path).exists() || QFileInfo(path).size() == 0)
        return std::nullopt;
    const auto refusal = [&path](const SQLite::Exception& e, sqlite3* handle) {
        if (std::optional<StoreError> environment = StoreError::fromEnvironment(e, handle, path))
            return *environment;
        return StoreError(QStringLiteral("Файл %1 не является хранилищем приложения: %2").arg(path, QString::fromUtf8(e.what())),
                          StoreError::Kind::notAStore);
    };
    try {
        SQLite::Database probe(path.toStdString(), SQLite::OPEN_READONLY);
        try {
            if (holdsNothing(probe))
                return std::nullopt;
            SQLite::Statement query(probe, kVersionQuery);
            return query.executeStep() ? QString::fromStdString(query.getColumn(0).getString()) : QString();
        } catch (const SQLite::Exception& e) {
            throw refusal(e, probe.getHandle());
        }
    } catch (const SQLite::Exception& e) {
        throw refusal(e, nullptr);
    }
}

// No table, index or view, and no mark another program sets in the header: what a session leaves
// whose tables never left the write-ahead log (a power cut, the log lost). A file that holds
// anything else is someone's data and is refused.
bool ModelContainer::holdsNothing(SQLite::Database& probe)
{
    return probe.execAndGet("SELECT count(*) FROM sqlite_master").getInt64() == 0
        && probe.execAndGet("PRAGMA user_version").getInt64() == 0
        && probe.execAndGet("PRAGMA application_id").getInt64() == 0;
}

// Reads the version without writing anything, so a refused file keeps every byte. Only what the
// file itself says makes it "no store of the application": a disk that cannot read it, a folder
// that may not be written or another program's lock says nothing of the file.
void ModelContainer::checkExistingFile()
{
    const std::optional<QString> version = storedSchemaVersion(path_);
    const QString expected = QString::fromStdString(schema_.version());
    if (version && *version != expected) {
        throw StoreError(QStringLiteral("Хранилище %1 записано другой версией схемы (%2), ожидается %3")
                             .arg(path_, version->isEmpty() ? QStringLiteral("нет версии") : *version, expected),
                         StoreError::Kind::notAStore);
    }
}

void ModelContainer::createTables()
{
    SQLite::Transaction transaction(*db_);
    db_->exec(kCreateMeta);
    SQLite::Statement version(*db_, kInsertVersion);
    version.bind(1, schema_.version());
    version.exec();
    for (const EntityInfo* entity : schema_.entities()) {
        QString sql = QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (zd_pk INTEGER PRIMARY KEY").arg(tableName(*entity));
        for (const FieldSpec& field : entity->fields)
            sql += QStringLiteral(", %1 %2").arg(columnName(field), sqlType(field));
        sql += u')';
        db_->exec(sql.toStdString());
    }
    transaction.commit();
}

std::optional<QByteArray> ModelContainer::storedValue(const std::string& key)
{
    try {
        SQLite::Statement query(*db_, kValueQuery);
        query.bind(1, key);
        if (!query.executeStep())
            return std::nullopt;
        const SQLite::Column value = query.getColumn(0);
        return QByteArray(static_cast<const char*>(value.getBlob()), value.getBytes());
    } catch (const SQLite::Exception& e) {
        throw StoreError(QStringLiteral("Не удалось прочитать хранилище %1: %2").arg(path_, QString::fromUtf8(e.what())));
    }
}

void ModelContainer::writeStoredValue(const std::string& key, const QByteArray& value)
{
    SQLite::Statement write(*db_, kWriteValue);
    write.bind(1, key);
    // Bound in place as bytes, not copied into text: the sync's agreement is a whole workspace,
    // tens of megabytes, and each copy of it held the window a tenth of a second and more. Values
    // are read back as bytes whichever way they were stored (earlier builds stored text).
    write.bindNoCopy(2, value.constData(), static_cast<int>(value.size()));
    write.exec();
}

bool ModelContainer::logIsLong() const
{
    return checkpoints_->isLong();
}

QFuture<void> ModelContainer::logCopied()
{
    return checkpoints_->copied();
}

ModelContainer::UnsyncedCommits::UnsyncedCommits(ModelContainer& container)
    : container_(container)
{
    if (container_.unsyncedSpans_++ == 0)
        container_.db_->exec("PRAGMA synchronous=NORMAL");
}

ModelContainer::UnsyncedCommits::~UnsyncedCommits()
{
    // Only sets the connection's flag (no I/O, no lock), and a destructor must not throw.
    if (--container_.unsyncedSpans_ == 0)
        container_.db_->tryExec("PRAGMA synchronous=FULL");
}

void ModelContainer::syncLog(const QString& path)
{
    const QByteArray log = QFile::encodeName(path + QStringLiteral("-wal"));
    const int descriptor = ::open(log.constData(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        return; // no log: the store closed and copied it into its file, which its close synced
    // A sync that fails leaves the pages to the system; the next save, synced as every save is,
    // then reports the disk's failure itself.
    (void)::fdatasync(descriptor);
    ::close(descriptor);
}

void ModelContainer::backupTo(const QString& destination)
{
    try {
        SQLite::Database target(destination.toStdString(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        SQLite::Backup backup(target, *db_);
        backup.executeStep(-1);
    } catch (const SQLite::Exception& e) {
        throw StoreError(QString::fromUtf8(e.what()));
    }
}

} // namespace zd
