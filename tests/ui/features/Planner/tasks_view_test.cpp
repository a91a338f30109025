/*
 * Tests the planner's calendar and task list: first the month arithmetic alone, then the whole
 * view with simulated clicks. The view tests fill the fixture's store, open a view on it and
 * compare the rows, day cells, counters and error text with what was stored. Clicks on a row
 * change the store, and the view then has to catch up, so several tests run the pending events
 * before they read it again. Expected dates are mostly worked out from today, with care that they
 * fall in the month on show.
 */
#include "planner_support.h"
#include "support/KeyTyping.h"
#include "support/Screenshot.h"

#include "ui/design/EmptyState.h"
#include "ui/features/Account/SwitchButton.h"
#include "ui/features/Planner/DayCell.h"
#include "ui/features/Planner/TaskCalendar.h"
#include "ui/features/Planner/TaskList.h"
#include "ui/features/Planner/TasksView.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

using namespace zd;
using namespace zd::ui;

namespace {

// In milliseconds, the unit of msSince1970: 60 * 60 * 1000.
constexpr double hour = 3600'000;

double now()
{
    return Timestamp::now().msSince1970;
}

class TasksViewTest : public test::PlannerTest {
protected:
    // The locale is given explicitly, so the expected Russian texts do not depend on the system's
    // settings. The view is shown at a fixed size because the clicks below need rows and cells
    // that are laid out.
    std::unique_ptr<TasksView> open(const QLocale& locale = QLocale(QStringLiteral("ru_RU")))
    {
        TasksView::Environment made;
        made.editor = environment();
        made.locale = locale;
        auto view = std::make_unique<TasksView>(made);
        view->resize(1100, 760);
        view->show();
        return view;
    }
    // The titles come in row order, so comparing the list checks the sorting as well as the
    // filter.
    static QStringList listed(const TasksView& view)
    {
        QStringList titles;
        for (int row = 0; row < view.model()->rowCount(); ++row)
            titles << view.model()->taskAt(row)->title();
        return titles;
    }
    // Only the month on show has cells; for a date outside it the result is null, so callers move
    // the month first.
    static DayCell* cell(const TasksView& view, const QDate& date)
    {
        for (DayCell* candidate : view.dayCells()) {
            if (candidate->date() == date)
                return candidate;
        }
        return nullptr;
    }
    // Moves the shown month to the one that holds `date`.
    static void showMonth(TasksView& view, const QDate& date)
    {
        // Counts whole months and ignores the day. From March 2025 to December 2024 it is (2024 -
        // 2025) * 12 + 12 - 3 = -3.
        const int months = (date.year() - view.month().year()) * 12 + date.month() - view.month().month();
        view.shift(months);
    }
    // Clicks a row's part as the user would.
    static void click(TasksView& view, int row, TaskRowDelegate::Area area)
    {
        QListView* list = view.list();
        // visualRect() is in the viewport's coordinates, so the click goes to the viewport and not
        // to the list itself. The delegate's own functions then find the parts within the row.
        const QRect rect = list->visualRect(view.model()->index(row));
        QPoint point;
        switch (area) {
        case TaskRowDelegate::Area::Completion: point = TaskRowDelegate::completionRect(rect).center(); break;
        case TaskRowDelegate::Area::Delete: point = TaskRowDelegate::deleteRect(rect).center(); break;
        default: point = QPoint(rect.center().x(), rect.top() + 14); break;
        }
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, point);
    }
};

TEST(TaskCalendarTest, MonthCellsStartOnMondayWhateverTheLocale)
{
    // The blanks are the days from Monday to the 1st. 1 October 2023 is a Sunday, so 6 blanks and
    // 31 days make 37 cells. The day of the date passed in does not matter.
    const struct {
        QDate month;
        int blanks;
        int days;
    } cases[] = {
        { QDate(2024, 1, 17), 0, 31 },  // starts on a Monday
        { QDate(2023, 10, 5), 6, 31 },  // on a Sunday
        { QDate(2024, 2, 29), 3, 29 },  // leap February, starts on a Thursday
        { QDate(2023, 2, 1), 2, 28 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.month.toString(Qt::ISODate).toStdString());
        const auto cells = TaskCalendar::monthCells(c.month);
        ASSERT_EQ(int(cells.size()), c.blanks + c.days);
        for (int i = 0; i < c.blanks; ++i)
            EXPECT_FALSE(cells[size_t(i)].has_value());
        EXPECT_EQ(cells[size_t(c.blanks)], QDate(c.month.year(), c.month.month(), 1));
        // The last cell is the last day of the month: the final week is not filled up with blanks.
        EXPECT_EQ(cells.back(), QDate(c.month.year(), c.month.month(), c.days));
    }
    EXPECT_EQ(TaskCalendar::weekdayHeader().front(), QStringLiteral("Пн"));
    EXPECT_EQ(TaskCalendar::weekdayHeader().back(), QStringLiteral("Вс"));
}

TEST(TaskCalendarTest, OneStepIsOneMonthAndTheTitleUsesTheStandaloneName)
{
    EXPECT_EQ(TaskCalendar::shiftMonth(QDate(2024, 12, 10), 1), QDate(2025, 1, 10));
    EXPECT_EQ(TaskCalendar::shiftMonth(QDate(2025, 1, 10), -1), QDate(2024, 12, 10));
    // The day is cut to the length of the target month: 31 January becomes 28 February in 2025
    // and, in the next line, 29 February in 2024.
    EXPECT_EQ(TaskCalendar::shiftMonth(QDate(2025, 1, 31), 1), QDate(2025, 2, 28));
    EXPECT_EQ(TaskCalendar::shiftMonth(QDate(2024, 1, 31), 1), QDate(2024, 2, 29));
    // Russian has two forms of a month's name. A title without a day needs "январь", not the
    // "января" used in full dates.
    EXPECT_EQ(TaskCalendar::monthTitle(QDate(2025, 1, 15), QLocale(QStringLiteral("ru_RU"))), QStringLiteral("январь 2025"));
    EXPECT_EQ(TaskCalendar::monthTitle(QDate(2025, 1, 15), QLocale(QStringLiteral("en_US"))), QStringLiteral("January 2025"));
}

TEST_F(TasksViewTest, TheGridShowsTheMonthAndItsButtonsMoveItByOne)
{
    const auto view = open(QLocale(QStringLiteral("en_US")));
    // The view keeps today's full date as its month, not the 1st.
    EXPECT_EQ(view->month(), QDate::currentDate());
    // Starting in December makes the next button cross into another year and the previous one come
    // back over it.
    showMonth(*view, QDate(2024, 12, 1));
    QTest::mouseClick(view->nextMonthButton(), Qt::LeftButton);
    EXPECT_EQ(view->monthTitle()->text(), QStringLiteral("January 2025"));
    QTest::mouseClick(view->previousMonthButton(), Qt::LeftButton);
    EXPECT_EQ(view->monthTitle()->text(), QStringLiteral("December 2024"));

    showMonth(*view, QDate(2024, 2, 1));
    // Blanks are not counted among the day cells, so a leap February gives exactly 29.
    ASSERT_EQ(view->dayCells().size(), 29u);
    // Row 1 of the grid (under the weekday names) begins with three blanks before Thursday the 1st.
    QGridLayout* grid = view->grid();
    // The weekday names stay Russian and begin with Monday although this view was opened with an
    // American locale.
    EXPECT_EQ(qobject_cast<QLabel*>(grid->itemAtPosition(0, 0)->widget())->text(), QStringLiteral("Пн"));
    EXPECT_EQ(grid->itemAtPosition(1, 3)->widget(), view->dayCells().front());
    // A blank still takes its place in the grid, so there is an item to ask for its widget, but
    // that widget is no DayCell.
    EXPECT_EQ(qobject_cast<DayCell*>(grid->itemAtPosition(1, 0)->widget()), nullptr);

    const auto ru = open();
    showMonth(*ru, QDate(2025, 1, 31));
    EXPECT_EQ(ru->monthTitle()->text(), QStringLiteral("январь 2025"));
}

TEST_F(TasksViewTest, TheListFollowsTheDayTheSwitchesAndTheStore)
{
    const QDate today = QDate::currentDate();
    // The tasks are added out of date order, so the expected lists also show that the view sorts
    // them by due time.
    addTask(QStringLiteral("Завтра"), Timestamp::fromDateTime(QDateTime(today.addDays(1), QTime(10, 0))));
    addTask(QStringLiteral("Сегодня выполнено"), Timestamp::fromDateTime(QDateTime(today, QTime(9, 0))), true);
    addTask(QStringLiteral("Послезавтра"), Timestamp::fromDateTime(QDateTime(today.addDays(2), QTime(8, 0))));
    const auto view = open();

    EXPECT_EQ(view->listTitle()->text(), QStringLiteral("Все задачи"));
    EXPECT_EQ(listed(*view), (QStringList { "Завтра", "Послезавтра" }));
    EXPECT_FALSE(view->emptyNotice()->isVisible());
    // While all dates are listed no day is chosen, so no cell may look picked, today's included.
    for (DayCell* cell : view->dayCells())
        EXPECT_FALSE(cell->isPicked());

    QTest::mouseClick(view->showCompletedBox(), Qt::LeftButton);
    EXPECT_EQ(listed(*view), (QStringList { "Сегодня выполнено", "Завтра", "Послезавтра" }));

    QTest::mouseClick(view->todayButton(), Qt::LeftButton);
    EXPECT_FALSE(view->allDates());
    EXPECT_EQ(view->listTitle()->text(), QLocale(QStringLiteral("ru_RU")).toString(today, QLocale::LongFormat));
    EXPECT_EQ(listed(*view), (QStringList { "Сегодня выполнено" }));
    EXPECT_TRUE(cell(*view, today)->isPicked());

    // A day without tasks: its date over the notice.
    const QDate empty = today.addDays(today.day() < 20 ? 5 : -10);
    // The date stays in the month on show, so cell() finds it: before the 20th, five days on is
    // the 24th at most, and from the 20th, ten days back is the 10th at least. Neither is a day
    // that has a task.
    QTest::mouseClick(cell(*view, empty), Qt::LeftButton);
    EXPECT_EQ(view->day(), empty.startOfDay());
    EXPECT_TRUE(listed(*view).isEmpty());
    EXPECT_TRUE(view->emptyNotice()->isVisible());
    EXPECT_EQ(view->emptyNotice()->title(), QStringLiteral("На это время планов нет"));

    // Moving the month keeps the day; the switch brings every date back.
    view->shift(1);
    EXPECT_EQ(view->day(), empty.startOfDay());
    QTest::mouseClick(view->allDatesSwitch(), Qt::LeftButton);
    EXPECT_TRUE(view->allDates());
    // Three and not two, because completed tasks are still switched on from earlier.
    EXPECT_EQ(listed(*view).size(), 3);

    // A task the editor adds elsewhere shows up by itself.
    addTask(QStringLiteral("Из редактора"), Timestamp::fromDateTime(QDateTime(today.addDays(3), QTime(8, 0))));
    // Runs the events the save left waiting, so that the view has refreshed before its rows are
    // counted.
    QCoreApplication::processEvents();
    EXPECT_EQ(listed(*view).size(), 4);
}

TEST_F(TasksViewTest, MarkersAndCountersCountOpenTasksOnly)
{
    const QDate nextMonth = TaskCalendar::shiftMonth(QDate::currentDate(), 1);
    // The 10th and 15th exist in every month, and next month lies wholly ahead, so the open task
    // there cannot be overdue.
    const QDate later(nextMonth.year(), nextMonth.month(), 10);
    const QDate completedDay(nextMonth.year(), nextMonth.month(), 15);
    addTask(QStringLiteral("Просрочена минуту"), Timestamp { now() - 60'000 });
    addTask(QStringLiteral("Выполнена вчера"), Timestamp { now() - 24 * hour }, true);
    addTask(QStringLiteral("Позже"), Timestamp::fromDateTime(QDateTime(later, QTime(12, 0))));
    addTask(QStringLiteral("Выполнена"), Timestamp::fromDateTime(QDateTime(completedDay, QTime(12, 0))), true);
    const auto view = open();
    view->setShowCompleted(true);
    EXPECT_TRUE(cell(*view, QDate::currentDate())->isToday());
    view->shift(1);

    // The counters cover the whole store, not the month on show: the overdue task lies outside it
    // and counts in both, while the two completed ones count in neither, even when they are
    // listed.
    EXPECT_EQ(view->plannedLabel()->text(), QStringLiteral("2 запланировано"));
    EXPECT_EQ(view->overdueLabel()->text(), QStringLiteral("1 просрочено"));
    EXPECT_TRUE(cell(*view, later)->isMarked());
    EXPECT_FALSE(cell(*view, completedDay)->isMarked());
    EXPECT_FALSE(cell(*view, later.addDays(1))->isMarked());

    // The overdue date line is orange until the task is done.
    const int overdueRow = int(listed(*view).indexOf(QStringLiteral("Просрочена минуту")));
    // The task is held by itself because a click may change the rows; its row is looked up by
    // title, since a completed task with an earlier date stands before it.
    const auto overdue = view->model()->taskAt(overdueRow);
    EXPECT_TRUE(view->delegate()->isOverdue(*overdue));
    click(*view, overdueRow, TaskRowDelegate::Area::Completion);
    EXPECT_TRUE(overdue->isCompleted());
    // The click saves at once, without a separate step. The overdue state goes with completion,
    // though the due time is still past.
    EXPECT_FALSE(overdue->hasUnsavedChanges());
    EXPECT_FALSE(view->delegate()->isOverdue(*overdue));
    QCoreApplication::processEvents();
    // Completing the overdue task takes it out of both counters: 2 planned become 1, and 1 overdue
    // becomes 0.
    EXPECT_EQ(view->plannedLabel()->text(), QStringLiteral("1 запланировано"));
    EXPECT_EQ(view->overdueLabel()->text(), QStringLiteral("0 просрочено"));
    EXPECT_EQ(followUps, std::vector<bool> { false });

    // Without the completed ones, a completed task leaves the list at once.
    view->setShowCompleted(false);
    // Of the four tasks three are now completed, so only one row is left, and it is the one
    // deleted next.
    EXPECT_EQ(listed(*view), (QStringList { "Позже" }));
    click(*view, 0, TaskRowDelegate::Area::Delete);
    QCoreApplication::processEvents();
    EXPECT_TRUE(listed(*view).isEmpty());
    // The deletion removes one of the four for good; the three hidden ones stay. It also adds a
    // second follow-up to the one from completion.
    EXPECT_EQ(tasks().size(), 3u);
    EXPECT_EQ(followUps.size(), 2u);
}

TEST_F(TasksViewTest, ARowShowsItsPriorityAndContactAndOpensTheEditor)
{
    const auto contact = addContact(QStringLiteral("Мира"));
    auto linked = addTask(QStringLiteral("Связаться"), Timestamp { now() + 2 * hour });
    linked->setContactID(uuidText(contact->id()));
    linked->setPriority(2);
    auto unlinked = addTask(QStringLiteral("Без лида"), Timestamp { now() + 3 * hour });
    // An id that belongs to no contact gives an empty name, not an error.
    unlinked->setContactID(QStringLiteral("нет такого"));
    context().save();
    const auto view = open();
    EXPECT_EQ(view->model()->contactName(0), QStringLiteral("Мира"));
    EXPECT_EQ(view->model()->contactName(1), QString());

    click(*view, 1, TaskRowDelegate::Area::Details);
    TaskEditor* editor = view->editorSheet();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->titleField()->text(), QStringLiteral("Без лида"));
    editor->close();

    // The day is set directly rather than by a click on its cell, as tomorrow may fall in the next
    // month.
    view->pickDay(QDate::currentDate().addDays(1));
    QTest::mouseClick(view->newTaskButton(), Qt::LeftButton);
    ASSERT_NE(view->editorSheet(), nullptr);
    EXPECT_TRUE(view->editorSheet()->isCreating());
    test::typeCharacters(view->editorSheet()->titleField(), QStringLiteral("Новая"));
    QTest::mouseClick(view->editorSheet()->saveButton(), Qt::LeftButton);
    const auto created = context().fetch<ProducerTask>({ [](const ProducerTask& t) { return t.title() == QStringLiteral("Новая"); }, {}, {} });
    ASSERT_EQ(created.size(), 1u);
    // A new task takes the picked day as its due time, from the start of that day, when the date
    // is left as the editor offers it.
    EXPECT_EQ(created.front()->dueDate(), Timestamp::fromDateTime(QDate::currentDate().addDays(1).startOfDay()));
}

TEST_F(TasksViewTest, AFailedSaveShowsItsTextWhichStaysAfterLaterSaves)
{
    addTask(QStringLiteral("Первая"), Timestamp { now() + hour });
    addTask(QStringLiteral("Вторая"), Timestamp { now() + 2 * hour });
    const auto view = open();
    {
        // The lock ends with this block, so the deletion fails and the click further down can be
        // saved.
        WriteLock lock(store->path());
        click(*view, 0, TaskRowDelegate::Area::Delete);
    }
    EXPECT_TRUE(view->error().startsWith(QStringLiteral("Не удалось сохранить данные")));
    EXPECT_TRUE(view->errorLabel()->isVisible());
    // What follows a save must not run for one that failed.
    EXPECT_TRUE(followUps.empty());
    QCoreApplication::processEvents();
    click(*view, 0, TaskRowDelegate::Area::Completion);
    EXPECT_TRUE(followUps.size() == 1u);
    // The single follow-up shows that this save went through, yet the text of the earlier failure
    // stays visible instead of being cleared by it.
    EXPECT_EQ(view->errorLabel()->text(), view->error());
    EXPECT_TRUE(view->errorLabel()->isVisible());
}

TEST_F(TasksViewTest, ScreenshotOfTheCalendar)
{
    const QDate today = QDate::currentDate();
    const auto contact = addContact(QStringLiteral("Мира Звонкая"));
    auto first = addTask(QStringLiteral("Созвон по фиту"), Timestamp::fromDateTime(QDateTime(today, QTime(18, 30))));
    first->setContactID(uuidText(contact->id()));
    first->setPriority(2);
    first->setNotes(QStringLiteral("Обсудить сроки и бюджет, отправить два демо."));
    // With one task today, one ahead and one from yesterday, the picture shows an overdue row
    // beside planned ones.
    addTask(QStringLiteral("Сведение трека"), Timestamp::fromDateTime(QDateTime(today.addDays(2), QTime(12, 0))));
    addTask(QStringLiteral("Выложить бит"), Timestamp::fromDateTime(QDateTime(today.addDays(-1), QTime(9, 0))));
    context().save();
    const auto view = open();
    EXPECT_FALSE(test::saveScreenshot(*view, QStringLiteral("task-calendar"), QSize(1180, 760)).isEmpty());
}

} // namespace
