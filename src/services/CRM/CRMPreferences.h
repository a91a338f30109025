#pragma once

#include "platform/Settings.h"

#include <QString>
#include <QStringList>

#include <array>

namespace zd {

// The CRM's own settings ("crm." keys) with the one default every reader gets, and the rule that
// turns the stored Type list into entries. A contact without a Type holds noType, never "".
namespace CRMPreferences {

inline const QString noType = QStringLiteral("Не определено");
inline const QString cardsLayout = QStringLiteral("cards");

inline const SettingKey<QString> layout { "crm.layout", QStringLiteral("cards") };
inline const SettingKey<QString> customTypes { "crm.customTypes",
                                               QStringLiteral("Kiro Vantell\nOrrinax\nDezmond Vale") };

// The contact table's optional columns, in table order, each with its flag.
enum class Column { Type, Date, Comment, Email, Instagram, Country, Genre, Status, Score };
inline constexpr int columnCount = 9;

struct ColumnFlag {
    Column column;
    SettingKey<bool> key;
    const char* title;  // the column's title and the toggle's label on the settings page
};

const std::array<ColumnFlag, columnCount>& columnFlags();
const ColumnFlag& flag(Column column);

// Whether the table shows a column now.
bool shows(Column column, const Settings& settings = Settings::shared());

// The Type entries of a stored list: split at every line break on its own (so "\r\n" leaves an
// empty piece), each piece trimmed of spaces, tabs and the other space separators, empty pieces
// dropped; order, letter case and repeats are kept.
QStringList types(const QString& text);
// The entries of the list stored now.
QStringList storedTypes(const Settings& settings = Settings::shared());

} // namespace CRMPreferences

} // namespace zd
