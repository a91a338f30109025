#include "ui/features/Planner/TaskCalendar.h"

#include "models/Models.h"

#include <algorithm>

namespace zd::ui::TaskCalendar {

namespace {

double localMidnight(const QDate& date)
{
    return static_cast<double>(date.startOfDay().toMSecsSinceEpoch());
}

} // namespace

const std::array<QString, 7>& weekdayHeader()
{
    static const std::array<QString, 7> header {
        QStringLiteral("Пн"), QStringLiteral("Вт"), QStringLiteral("Ср"), QStringLiteral("Чт"),
        QStringLiteral("Пт"), QStringLiteral("Сб"), QStringLiteral("Вс"),
    };
    return header;
}

std::vector<std::optional<QDate>> monthCells(const QDate& month)
{
    const QDate start(month.year(), month.month(), 1);
    std::vector<std::optional<QDate>> cells(static_cast<size_t>(start.dayOfWeek() - 1));
    for (int day = 0; day < start.daysInMonth(); ++day)
        cells.emplace_back(start.addDays(day));
    return cells;
}

QString monthTitle(const QDate& month, const QLocale& locale)
{
    return locale.standaloneMonthName(month.month(), QLocale::LongFormat) + u' ' + QString::number(month.year());
}

QDate shiftMonth(const QDate& month, int months)
{
    const QDate shifted = month.addMonths(months);
    return shifted.isValid() ? shifted : month;
}

std::vector<double> dayBounds(const QDate& month)
{
    const QDate start(month.year(), month.month(), 1);
    std::vector<double> bounds;
    for (int day = 0; day <= start.daysInMonth(); ++day)
        bounds.push_back(localMidnight(start.addDays(day)));
    return bounds;
}

Overview overview(const std::vector<std::shared_ptr<ProducerTask>>& tasks, const QDate& month, double now)
{
    const std::vector<double> bounds = dayBounds(month);
    const double first = bounds.front();
    const double last = bounds.back();
    Overview figures;
    for (const auto& task : tasks) {
        if (task->isCompleted())
            continue;
        ++figures.planned;
        const double due = task->dueDate().msSince1970;
        if (due < now)
            ++figures.overdue;
        if (due >= first && due < last) {
            const auto day = std::upper_bound(bounds.begin(), bounds.end(), due) - bounds.begin();
            figures.marked[static_cast<size_t>(day)] = true;
        }
    }
    return figures;
}

std::vector<std::shared_ptr<ProducerTask>> visible(const std::vector<std::shared_ptr<ProducerTask>>& tasks,
                                                   bool showCompleted, const std::optional<QDate>& day)
{
    const double from = day ? localMidnight(*day) : 0;
    const double to = day ? localMidnight(day->addDays(1)) : 0;
    std::vector<std::shared_ptr<ProducerTask>> shown;
    for (const auto& task : tasks) {
        if (!showCompleted && task->isCompleted())
            continue;
        const double due = task->dueDate().msSince1970;
        if (day && !(due >= from && due < to))
            continue;
        shown.push_back(task);
    }
    return shown;
}

} // namespace zd::ui::TaskCalendar
