#include "ui/features/CRM/CRMDates.h"

#include <QDateTime>
#include <QLocale>

namespace zd::ui::CRMDates {

namespace {

// The abbreviated month name with the day and the year, in the system locale's words.
const QString abbreviatedFormat = QStringLiteral("d MMM yyyy");

} // namespace

QString abbreviatedDate(const Timestamp& time)
{
    return QLocale::system().toString(time.toDateTime().date(), abbreviatedFormat);
}

QString shortTime(const Timestamp& time)
{
    return QLocale::system().toString(time.toDateTime().time(), QLocale::ShortFormat);
}

QString abbreviatedDateShortTime(const Timestamp& time)
{
    return abbreviatedDate(time) + QStringLiteral(", ") + shortTime(time);
}

QString longDateShortTime(const Timestamp& time)
{
    const QLocale system = QLocale::system();
    return system.toString(time.toDateTime().date(), QLocale::LongFormat) + QStringLiteral(", ") + shortTime(time);
}

} // namespace zd::ui::CRMDates
