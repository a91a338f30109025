/*
 * Works out a month's grid, title and day limits, and sums up a task list for display. All
 * functions are free of state and take the month as any date within it. `overview` builds on
 * `dayBounds`: it compares due times in milliseconds with precomputed midnights, so no date
 * conversion is needed per task.
 */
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
    // Monday is 1 in Qt, so a month that starts on a Wednesday (3) gets two empty cells.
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
    // Adding months gives an invalid date when the result can't be represented; the month then
    // stays where it was.
    return shifted.isValid() ? shifted : month;
}

std::vector<double> dayBounds(const QDate& month)
{
    const QDate start(month.year(), month.month(), 1);
    std::vector<double> bounds;
    // One step past the last day: a month of 31 days gives 32 bounds. Each midnight is computed by
    // itself, so days of 23 or 25 hours come out right.
    for (int day = 0; day <= start.daysInMonth(); ++day)
        bounds.push_back(localMidnight(start.addDays(day)));
    return bounds;
}

Overview overview(const std::vector<std::shared_ptr<ProducerTask>>& tasks, const QDate& month, double now,
                  const ListFilter& filter)
{
    const std::vector<double> bounds = dayBounds(month);
    const double first = bounds.front();
    const double last = bounds.back();
    const double shownFrom = filter.day ? localMidnight(*filter.day) : 0;
    const double shownTo = filter.day ? localMidnight(filter.day->addDays(1)) : 0;
    Overview figures;
    for (size_t position = 0; position < tasks.size(); ++position) {
        const ProducerTask& task = *tasks[position];
        const bool completed = task.isCompleted();
        const double due = task.dueDate().msSince1970;
        // The list is filtered before completed tasks are skipped, so they can be listed yet never
        // count in the figures below.
        if ((filter.showCompleted || !completed) && (!filter.day || (due >= shownFrom && due < shownTo)))
            figures.shown.push_back(static_cast<int>(position));
        if (completed)
            continue;
        ++figures.planned;
        if (due < now)
            ++figures.overdue;
        if (due >= first && due < last) {
            // Finds the first midnight after the due time, whose index is the day number: a task
            // due at 10:00 on the 3rd lies before bounds[3], so marked[3] is set. The range check
            // above keeps the index within 1 to 31.
            const auto day = std::upper_bound(bounds.begin(), bounds.end(), due) - bounds.begin();
            figures.marked[static_cast<size_t>(day)] = true;
        }
    }
    return figures;
}

} // namespace zd::ui::TaskCalendar
