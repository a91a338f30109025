#include "store/ModelContainer.h"

#include "store/ModelContext.h"

#include <QFileInfo>

#include <SQLiteCpp/Backup.h>
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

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
    if (QFileInfo(path).exists() && QFileInfo(path).size() > 0)
        checkExistingFile();
    try {
        db_ = std::make_unique<SQLite::Database>(path.toStdString(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        db_->exec("PRAGMA journal_mode=WAL");
        db_->exec("PRAGMA synchronous=NORMAL");
        db_->setBusyTimeout(1000);
        createTables();
    } catch (const SQLite::Exception& e) {
        if (std::optional<StoreError> disk = StoreError::fromEnvironment(e, db_ ? db_->getHandle() : nullptr, path))
            throw *disk;
        throw StoreError(QStringLiteral("Не удалось открыть хранилище %1: %2").arg(path, QString::fromUtf8(e.what())));
    }
    context_ = std::make_unique<ModelContext>(*this);
}

ModelContainer::~ModelContainer()
{
    context_.reset();
}

// Reads the version without writing anything, so a refused file keeps every byte. Only what the
// file itself says makes it "no store of the application": a disk that cannot read it, a folder
// that may not be written or another program's lock says nothing of the file.
void ModelContainer::checkExistingFile()
{
    const auto refusal = [this](const SQLite::Exception& e, sqlite3* handle) {
        if (std::optional<StoreError> environment = StoreError::fromEnvironment(e, handle, path_))
            return *environment;
        return StoreError(QStringLiteral("Файл %1 не является хранилищем приложения: %2").arg(path_, QString::fromUtf8(e.what())),
                          StoreError::Kind::notAStore);
    };
    QString version;
    try {
        SQLite::Database probe(path_.toStdString(), SQLite::OPEN_READONLY);
        try {
            SQLite::Statement query(probe, kVersionQuery);
            if (query.executeStep())
                version = QString::fromStdString(query.getColumn(0).getString());
        } catch (const SQLite::Exception& e) {
            throw refusal(e, probe.getHandle());
        }
    } catch (const SQLite::Exception& e) {
        throw refusal(e, nullptr);
    }
    const QString expected = QString::fromStdString(schema_.version());
    if (version != expected) {
        throw StoreError(QStringLiteral("Хранилище %1 записано другой версией схемы (%2), ожидается %3")
                             .arg(path_, version.isEmpty() ? QStringLiteral("нет версии") : version, expected),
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
    // As text: the column is declared so, and every value kept there is UTF-8.
    write.bind(2, value.toStdString());
    write.exec();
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
