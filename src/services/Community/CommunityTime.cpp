/*
 * Turns a wire time in milliseconds into a QDateTime and from it into Russian relative text or a
 * local clock time. relative() divides its way from seconds up to hours, then counts local
 * calendar days.
 */
#include "services/Community/CommunityTime.h"

#include "services/Plural.h"

#include <cmath>

namespace zd::CommunityTime {

namespace {

// "5 минут назад", the noun in the form its count takes.
QString counted(qint64 n, const char* one, const char* few, const char* many)
{
    const PluralForms forms { QString::fromUtf8(one), QString::fromUtf8(few), QString::fromUtf8(many) };
    return countText(n, forms) + QStringLiteral(" назад");
}

} // namespace

QDateTime fromMilliseconds(double milliseconds)
{
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(std::floor(milliseconds)));
}

QString relative(double milliseconds, const QDateTime& now)
{
    const QDateTime then = fromMilliseconds(milliseconds);
    const qint64 seconds = then.secsTo(now);
    if (seconds < 60)
        return QStringLiteral("только что");
    const qint64 minutes = seconds / 60;
    if (minutes < 60)
        return counted(minutes, "минуту", "минуты", "минут");
    const qint64 hours = minutes / 60;
    if (hours < 24)
        return counted(hours, "час", "часа", "часов");
    // Calendar days, not blocks of 24 hours: Monday 23:30 seen on Wednesday at 00:30 is 25 hours
    // old but gives 2 days, not "вчера".
    const qint64 days = then.toLocalTime().date().daysTo(now.toLocalTime().date());
    if (days <= 1)
        return QStringLiteral("вчера");
    if (days < 30)
        return counted(days, "день", "дня", "дней");
    // 30 to 364 days give 1 to 12 months (364 / 30 = 12).
    if (days < 365)
        return counted(days / 30, "месяц", "месяца", "месяцев");
    return counted(days / 365, "год", "года", "лет");
}

QString timeOfDay(double milliseconds)
{
    return fromMilliseconds(milliseconds).toLocalTime().toString(QStringLiteral("HH:mm"));
}

} // namespace zd::CommunityTime
