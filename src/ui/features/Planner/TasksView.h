#pragma once

#include "ui/features/Planner/TaskCalendar.h"
#include "ui/features/Planner/TaskEditor.h"

#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QLocale>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <vector>

class QLabel;
class QListView;
class QPushButton;
class QCheckBox;
class QGridLayout;
class QStackedWidget;
class QToolButton;

namespace zd {
class ModelContainer;
class ModelContext;
class ProducerTask;
}

namespace zd::ui {

class DayCell;
class EmptyState;
class SwitchButton;
class TaskListModel;
class TaskRowDelegate;

// "Календарь и задачи": the month calendar with its day markers and counters beside the list of
// tasks, all dates or the picked day's, completed ones on request. Ticking a task off and deleting
// one save at once; after a successful save the reminders are rebuilt and the workspace synced,
// without waiting. The editor sheets open for a new task on the picked day and for a row's task.
class TasksView : public QWidget {
    Q_OBJECT
public:
    struct Environment {
        TaskEditor::Environment editor;  // also the store, account and reminders of the screen
        QLocale locale = QLocale::system();  // month title, list title and dates
    };

    static inline const QString emptyTitle = QStringLiteral("На это время планов нет");
    static inline const QString emptyMessage = QStringLiteral("Добавь задачу или напоминание для лида.");

    explicit TasksView(Environment environment, QWidget* parent = nullptr);
    ~TasksView() override;

    // The state of the screen.
    const QDate& month() const { return month_; }
    const QDateTime& day() const { return day_; }
    bool allDates() const { return allDates_; }
    bool showCompleted() const { return showCompleted_; }
    const QString& error() const { return error_; }

    void shift(int months);
    void pickDay(const QDate& date);
    void goToToday();
    void setAllDates(bool all);
    void setShowCompleted(bool show);
    void toggleCompletion(const std::shared_ptr<ProducerTask>& task);
    void remove(const std::shared_ptr<ProducerTask>& task);
    // The sheets: a new task on the picked day, or the given task.
    TaskEditor* openNewTask();
    TaskEditor* openTask(const std::shared_ptr<ProducerTask>& task);
    TaskEditor* editorSheet() const { return editor_; }

    // What the screen shows.
    QLabel* monthTitle() const { return monthTitle_; }
    QLabel* listTitle() const { return listTitle_; }
    QLabel* plannedLabel() const { return planned_; }
    QLabel* overdueLabel() const { return overdue_; }
    QLabel* errorLabel() const { return errorLabel_; }
    QPushButton* newTaskButton() const { return newTask_; }
    QToolButton* previousMonthButton() const { return previous_; }
    QToolButton* nextMonthButton() const { return next_; }
    QPushButton* todayButton() const { return today_; }
    SwitchButton* allDatesSwitch() const { return allDatesSwitch_; }
    QCheckBox* showCompletedBox() const { return showCompletedBox_; }
    EmptyState* emptyNotice() const { return empty_; }
    QListView* list() const { return list_; }
    TaskListModel* model() const { return model_; }
    TaskRowDelegate* delegate() const { return delegate_; }
    const std::vector<DayCell*>& dayCells() const { return cells_; }
    // The header labels and cells of the grid, in order (empty cells included).
    QGridLayout* grid() const { return grid_; }

private:
    QWidget* buildHeader();
    QWidget* buildCalendarPane();
    QWidget* buildListPane();
    // The store's tasks and contact names again, then everything drawn from them.
    void reload();
    // Everything drawn from the tasks: the grid's cells and markers, the counters, the list.
    void refresh();
    void refreshGrid(const TaskCalendar::Overview& figures);
    void refreshList(std::vector<int> shown);
    void save();

    Environment environment_;
    std::shared_ptr<ModelContainer> store_;
    ModelContext* context_ = nullptr;

    QDate month_;
    QDateTime day_;
    bool allDates_ = true;
    bool showCompleted_ = false;
    QString error_;
    // The store's tasks by due date, fetched again when the store changes.
    // Shared with the list's model, which shows some of them.
    std::shared_ptr<const std::vector<std::shared_ptr<ProducerTask>>> tasks_ =
        std::make_shared<const std::vector<std::shared_ptr<ProducerTask>>>();
    // Contact id text to the name of the first contact with that id.
    QHash<QString, QString> contactNames_;

    QLabel* monthTitle_ = nullptr;
    QLabel* listTitle_ = nullptr;
    QLabel* planned_ = nullptr;
    QLabel* overdue_ = nullptr;
    QLabel* errorLabel_ = nullptr;
    QPushButton* newTask_ = nullptr;
    QToolButton* previous_ = nullptr;
    QToolButton* next_ = nullptr;
    QPushButton* today_ = nullptr;
    SwitchButton* allDatesSwitch_ = nullptr;
    QCheckBox* showCompletedBox_ = nullptr;
    EmptyState* empty_ = nullptr;
    QListView* list_ = nullptr;
    TaskListModel* model_ = nullptr;
    TaskRowDelegate* delegate_ = nullptr;
    QGridLayout* grid_ = nullptr;
    std::vector<DayCell*> cells_;
    QPointer<TaskEditor> editor_;
};

} // namespace zd::ui
