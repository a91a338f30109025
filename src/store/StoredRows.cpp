/*
 * Reads the stored rows of a record type in pieces, in key order, as plain values. StoredRowReader
 * opens its connection at the first read and hands each request to readStoredRows, which builds
 * the SELECT, steps through it and converts each column by its field's kind. The caller pages by
 * passing the last key it got as the next `after`. Short texts go through a cache kept per type
 * between reads, so repeated values share one string across pieces.
 */
#include "store/StoredRows.h"

#include "store/ModelContainer.h"
#include "store/StoreError.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Exception.h>

#include <sqlite3.h>

namespace zd {

namespace {

// A text this long or longer is somebody's own (a name, an address, notes), not one of a few
// values a column repeats.
constexpr int kRepeatedTextLimit = 48;
// Distinct short texts kept per column; a column of more is no column of repeated values.
constexpr qsizetype kRepeatedTextsPerColumn = 256;

// A view, not a copy: it holds only while SQLite keeps the column's buffer.
QAnyStringView utf8View(const char* text, int size)
{
    return QAnyStringView(QUtf8StringView(text, size));
}

Value readColumn(sqlite3_stmt* row, int column, const FieldSpec& field, RepeatedTexts& texts)
{
    if (sqlite3_column_type(row, column) == SQLITE_NULL)
        return field.optional ? Value {} : field.makeDefault();
    // Called in a statement of its own before sqlite3_column_bytes: the fetch may convert the
    // value to UTF-8, and the byte count must be that of the converted text. As two arguments of
    // one call, their order would be unspecified.
    const auto text = [&] { return reinterpret_cast<const char*>(sqlite3_column_text(row, column)); };
    switch (field.kind) {
    case FieldKind::Text: {
        const char* utf8 = text();
        return texts.text(column, utf8, sqlite3_column_bytes(row, column));
    }
    case FieldKind::Integer:
        return std::int64_t(sqlite3_column_int64(row, column));
    case FieldKind::Double:
        return sqlite3_column_double(row, column);
    case FieldKind::Boolean:
        return sqlite3_column_int64(row, column) != 0;
    case FieldKind::Date:
        return Timestamp { sqlite3_column_double(row, column) };
    case FieldKind::Uuid: {
        const char* utf8 = text();
        return QUuid::fromString(utf8View(utf8, sqlite3_column_bytes(row, column)));
    }
    case FieldKind::Decimal: {
        const char* utf8 = text();
        const auto parsed = decimalFromText(QString::fromUtf8(utf8, sqlite3_column_bytes(row, column)));
        // A text that does not parse becomes zero; the row is still read.
        return std::make_shared<const Decimal>(parsed.value_or(Decimal(0)));
    }
    case FieldKind::ToOne:
        // The owner's key; the context links the record to its owner once both are made.
        return std::int64_t(sqlite3_column_int64(row, column));
    }
    return Value {};
}

std::string selectionFor(const EntityInfo& entity)
{
    // The key is column 0, so field f is read from column f + 1.
    QString sql = QStringLiteral("SELECT zd_pk");
    for (const FieldSpec& field : entity.fields)
        sql += QStringLiteral(", ") + ModelContainer::columnName(field);
    // Both bounds are exclusive and the order is by key, so pages neither overlap nor skip: keys
    // 1, 2, 5 with a limit of 2 give 1, 2 and then, after 2, give 5.
    sql += QStringLiteral(" FROM %1 WHERE zd_pk > ? AND zd_pk < ? ORDER BY zd_pk LIMIT ?").arg(ModelContainer::tableName(entity));
    return sql.toStdString();
}

} // namespace

QString RepeatedTexts::text(int column, const char* utf8, int size)
{
    if (size == 0)
        return QString();
    // The size is in bytes: 24 Cyrillic letters take 48 and are already not shared.
    if (size >= kRepeatedTextLimit)
        return QString::fromUtf8(utf8, size);
    if (columns_.size() <= static_cast<std::size_t>(column))
        columns_.resize(static_cast<std::size_t>(column) + 1);
    QHash<QByteArray, QString>& known = columns_[static_cast<std::size_t>(column)];
    // The lookup key borrows SQLite's bytes without copying; the key inserted below owns a copy,
    // as the buffer does not outlive the next step.
    const auto found = known.constFind(QByteArray::fromRawData(utf8, size));
    if (found != known.constEnd())
        return found.value();
    QString made = QString::fromUtf8(utf8, size);
    // A full column still shares the texts it knows; new ones are made each time.
    if (known.size() < kRepeatedTextsPerColumn)
        known.insert(QByteArray(utf8, size), made);
    return made;
}

StoredRows readStoredRows(SQLite::Database& database, const EntityInfo& entity, qint64 after, qint64 before,
                          std::size_t limit, RepeatedTexts& texts)
{
    StoredRows rows;
    rows.entity = entity.index;
    rows.fieldCount = entity.fields.size();
    rows.keys.reserve(limit);
    // Room for the whole `limit` is taken even if fewer rows come, so the limit must stay
    // moderate.
    rows.values.reserve(limit * rows.fieldCount);
    // The C interface: a million rows read through the wrapper's columns take a shared pointer's
    // count up and down for every value.
    sqlite3* handle = database.getHandle();
    sqlite3_stmt* raw = nullptr;
    const std::string sql = selectionFor(entity);
    if (const int status = sqlite3_prepare_v2(handle, sql.c_str(), static_cast<int>(sql.size()), &raw, nullptr); status != SQLITE_OK)
        throw SQLite::Exception(handle, status);
    // Finalizes the statement on every way out, including a throw halfway through the rows.
    const std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> query(raw, &sqlite3_finalize);
    sqlite3_bind_int64(raw, 1, after);
    sqlite3_bind_int64(raw, 2, before);
    sqlite3_bind_int64(raw, 3, static_cast<sqlite3_int64>(limit));
    const std::size_t fieldCount = entity.fields.size();
    for (;;) {
        const int status = sqlite3_step(raw);
        if (status == SQLITE_DONE)
            break;
        if (status != SQLITE_ROW)
            throw SQLite::Exception(handle, status);
        rows.keys.push_back(sqlite3_column_int64(raw, 0));
        for (std::size_t f = 0; f < fieldCount; ++f)
            rows.values.push_back(readColumn(raw, static_cast<int>(f + 1), entity.fields[f], texts));
    }
    return rows;
}

StoredRows StoredRows::take(std::size_t from, std::size_t count)
{
    StoredRows out;
    out.entity = entity;
    out.fieldCount = fieldCount;
    out.keys.assign(keys.begin() + std::ptrdiff_t(from), keys.begin() + std::ptrdiff_t(from + count));
    // Values lie row after row: with 3 fields, 4 rows from row 2 are values 6 to 17. The range
    // must lie within the rows, and these keep their size with moved-from values, so a range is
    // taken once.
    const auto first = values.begin() + std::ptrdiff_t(from * fieldCount);
    out.values.assign(std::make_move_iterator(first), std::make_move_iterator(first + std::ptrdiff_t(count * fieldCount)));
    return out;
}

// `texts_` is sized from the member, since the parameter is already moved from.
StoredRowReader::StoredRowReader(StoreLoadPlan plan)
    : plan_(std::move(plan))
    , texts_(plan_.types.size())
{
}

StoredRowReader::~StoredRowReader() = default;

StoredRows StoredRowReader::read(std::size_t typeIndex, qint64 after, std::size_t limit)
{
    const StoreLoadPlan::Type& type = plan_.types.at(typeIndex);
    try {
        // If opening throws, `database_` stays null and the next read tries again.
        if (!database_) {
            database_ = std::make_unique<SQLite::Database>(plan_.path.toStdString(), SQLite::OPEN_READONLY);
            database_->setBusyTimeout(1000);
        }
        // Each type has its own texts, because column numbers repeat between types.
        return readStoredRows(*database_, *type.entity, after, type.storedBelow, limit, texts_[typeIndex]);
    } catch (const SQLite::Exception& e) {
        if (std::optional<StoreError> disk = StoreError::fromEnvironment(e, database_ ? database_->getHandle() : nullptr, plan_.path))
            throw *disk;
        throw StoreError(QStringLiteral("Не удалось прочитать хранилище %1: %2").arg(plan_.path, QString::fromUtf8(e.what())));
    }
}

} // namespace zd
