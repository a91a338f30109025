#pragma once

#include <QString>

namespace zd {

// The three Russian forms of a counted noun: after 1 (21, 31, 101…), after 2 to 4 (22 to 24…),
// and after every other number, 11 to 14 included.
struct PluralForms {
    QString one;
    QString few;
    QString many;
};

// The form that follows `count`.
const QString& pluralForm(qint64 count, const PluralForms& forms);

// The count with its noun: "1 продажа", "3 продажи", "11 продаж".
QString countText(qint64 count, const PluralForms& forms);

} // namespace zd
