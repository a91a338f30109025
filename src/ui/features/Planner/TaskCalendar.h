#pragma once

#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QString>

#include <array>
#include <memory>
#include <optional>
#include <vector>

namespace zd {
class ProducerTask;
}

// What the task calendar shows, computed from the tasks without any widget: the month grid, its
// title, the day markers and counters, and the tasks a list shows.
namespace zd::ui::TaskCalendar {

// The fixed weekday header: the week starts on Monday whatever the locale says.
const std::array<QString, 7>& weekdayHeader();

// The grid's cells for the month that holds `month`: one empty cell per weekday before the 1st
// (none for a Monday, six for a Sunday), then each day of the month; no cells after the last day.
std::vector<std::optional<QDate>> monthCells(const QDate& month);

// The month's standalone name in the locale and the year: "январь 2025", "January 2025".
QString monthTitle(const QDate& month, const QLocale& locale);

// `month` moved by whole months; a day past the end of the new month becomes its last day, so
// one step always moves exactly one month.
QDate shiftMonth(const QDate& month, int months);

// The local midnights from the first day of a month to the first day of the next, in
// milliseconds since 1970: day d of the month is [bounds[d - 1], bounds[d]).
std::vector<double> dayBounds(const QDate& month);

// Which tasks the list shows: completed ones only when asked, and only those due on `day` unless
// it is none (all dates).
struct ListFilter {
    bool showCompleted = false;
    std::optional<QDate> day;
};

// Everything a redraw shows of the tasks: the calendar pane's figures and the list's rows.
struct Overview {
    int planned = 0;             // open tasks
    int overdue = 0;             // open tasks due before `now`
    std::array<bool, 32> marked {};  // marked[d]: an open task is due on day d of the month
    std::vector<int> shown;      // the list's tasks as positions in `tasks`, in the order given
};
// One pass over the tasks for the whole redraw: with 100,000 tasks a pass per figure or per day
// is what the user would feel. The list gets positions rather than the tasks themselves: copying
// and later releasing a shared pointer per row costs more than the pass.
Overview overview(const std::vector<std::shared_ptr<ProducerTask>>& tasks, const QDate& month, double now,
                  const ListFilter& filter);

} // namespace zd::ui::TaskCalendar
