/*
 * Defines the contact table's column flags and parses the stored Type list. Visibility goes from
 * shows() through flag() to the table in columnFlags(), and the settings supply the value. Type
 * entries go from storedTypes() to types(), which trims each line.
 */
#include "services/CRM/CRMPreferences.h"

#include "services/TextLines.h"

namespace zd::CRMPreferences {

namespace {

bool isBlank(QChar c)
{
    // Tab is a control character, not a space separator, so it needs its own test; the category
    // covers others such as the no-break space.
    return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space;
}

QStringView trimmedOfBlanks(QStringView piece)
{
    qsizetype start = 0;
    qsizetype end = piece.size();
    while (start < end && isBlank(piece[start]))
        ++start;
    // For an all-blank piece `start` has already reached `end`, so this loop does not run and the
    // slice is empty.
    while (end > start && isBlank(piece[end - 1]))
        --end;
    return piece.sliced(start, end - start);
}

} // namespace

const std::array<ColumnFlag, columnCount>& columnFlags()
{
    // Rows must stay in the order of the Column enumerators, because flag() uses the enumerator's
    // value as the index.
    static const std::array<ColumnFlag, columnCount> flags { {
        { Column::Type, { "crm.column.type", true }, "Type" },
        { Column::Date, { "crm.column.date", true }, "Дата добавления" },
        { Column::Comment, { "crm.column.comment", true }, "Последний комментарий" },
        { Column::Email, { "crm.column.email", true }, "Email" },
        { Column::Instagram, { "crm.column.instagram", false }, "Instagram" },
        { Column::Country, { "crm.column.country", false }, "Страна" },
        { Column::Genre, { "crm.column.genre", false }, "Жанр" },
        { Column::Status, { "crm.column.status", true }, "Статус" },
        { Column::Score, { "crm.column.score", true }, "Score" },
    } };
    return flags;
}

const ColumnFlag& flag(Column column)
{
    return columnFlags()[static_cast<size_t>(column)];
}

bool shows(Column column, const Settings& settings)
{
    return settings.get(flag(column).key);
}

QStringList types(const QString& text)
{
    QStringList entries;
    TextLines::forEachLine(text, [&](QStringView line) {
        // The text " A \r\n\tB" gives "A" and "B": the empty piece between "\r" and "\n" is
        // dropped.
        const QStringView entry = trimmedOfBlanks(line);
        if (!entry.isEmpty())
            entries << entry.toString();
    });
    return entries;
}

QStringList storedTypes(const Settings& settings)
{
    return types(settings.get(customTypes));
}

} // namespace zd::CRMPreferences
