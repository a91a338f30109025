#include "services/Plural.h"

namespace zd {

const QString& pluralForm(qint64 count, const PluralForms& forms)
{
    // A negative count agrees as its magnitude does; the unsigned form keeps the lowest one defined.
    const quint64 n = count < 0 ? 0 - static_cast<quint64>(count) : static_cast<quint64>(count);
    const quint64 lastTwo = n % 100;
    const quint64 last = n % 10;
    if (lastTwo >= 11 && lastTwo <= 14)
        return forms.many;
    if (last == 1)
        return forms.one;
    if (last >= 2 && last <= 4)
        return forms.few;
    return forms.many;
}

QString countText(qint64 count, const PluralForms& forms)
{
    return QString::number(count) + QLatin1Char(' ') + pluralForm(count, forms);
}

} // namespace zd
