/*
 * Builds the planner screen, a month calendar beside a task list, and keeps both in step with the
 * store. Its state is the shown month, the chosen day and two switches, together with the tasks
 * last fetched. reload reads the store and runs when the context reports a change; refresh derives
 * the counters, the grid and the list from what was read, without asking the store again. Calendar
 * and filter actions change the state and call refresh, while completing or deleting a task
 * changes the store and calls save. Tasks are created and edited in a TaskEditor that gets this
 * screen's own environment.
 */
#include "ui/features/Planner/TasksView.h"

#include "models/Models.h"
#include "store/ModelContainer.h"
#include "store/ModelContext.h"
#include "ui/design/DesignSystem.h"
#include "ui/design/EmptyState.h"
#include "ui/design/InterfaceTheme.h"
#include "ui/design/PrimaryButtonStyle.h"
#include "ui/design/Symbols.h"
#include "ui/features/Account/SwitchButton.h"
#include "ui/features/Planner/DayCell.h"
#include "ui/features/Planner/TaskList.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QSplitter>
#include <QToolButton>
#include <QVBoxLayout>

namespace zd::ui {

namespace {

// The names of the contacts the tasks name, by the text of the contact's id as the task holds it;
// the first contact with an id wins. Only those: a store of a million contacts would give each its
// id's text and an entry at every reload.
QHash<QString, QString> namesOfTaskContacts(ModelContext& context, const std::vector<std::shared_ptr<ProducerTask>>& tasks)
{
    // Keyed by the parsed id, so the walk below compares ids without making a text for each
    // contact. The value is the task's text, under which the model later looks up the name. Tasks
    // sharing a contact share one entry.
    QHash<QUuid, QString> wanted;
    for (const auto& task : tasks) {
        const QString text = task->contactID();
        if (text.isEmpty())
            continue;
        const QUuid id = QUuid::fromString(text);
        // A text counts only if uuidText writes the parsed id in exactly the same way. One that
        // does not parse, or is spelled differently, gets no name.
        if (!id.isNull() && uuidText(id) == text)
            wanted.insert(id, text);
    }
    QHash<QString, QString> names;
    // With no linked contact there is nothing to find, so the walk over all contacts of the store
    // is skipped.
    if (wanted.isEmpty())
        return names;
    context.forEach<Contact>([&](const Contact& contact) {
        const auto* id = contact.valueAs<QUuid>(Contact::f_id);
        if (!id)
            return;
        const auto found = wanted.constFind(*id);
        if (found != wanted.constEnd() && !names.contains(found.value()))
            names.insert(found.value(), contact.name());
    });
    return names;
}


const QColor orange = DS::warningText();

QLabel* label(const QString& text, const QFont& font, QWidget* parent, const QColor& colour = DS::ink())
{
    auto* made = new QLabel(text, parent);
    // Without this QLabel guesses the format, and an error text containing something like a tag
    // would be shown as rich text.
    made->setTextFormat(Qt::PlainText);
    made->setFont(font);
    QPalette palette = made->palette();
    palette.setColor(QPalette::WindowText, colour);
    made->setPalette(palette);
    return made;
}

// A counter line of the calendar pane: a symbol and its text.
QWidget* counterRow(const QString& symbol, QLabel*& text, const QColor& colour, QWidget* parent)
{
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    auto* icon = new SymbolImage(symbol, 16, row);
    icon->setColor(colour);
    // Handed back through the reference, so that the caller can change the text later; the row
    // owns the label.
    text = label(QString(), DS::font(13), row, colour);
    layout->addWidget(icon);
    layout->addWidget(text, 1);
    return row;
}

QToolButton* chevron(const QString& symbol, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setIcon(Symbols::tintedIcon(symbol, DS::ink(), 16));
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

QColor accent()
{
    // Read again at each refresh instead of being kept, so a new theme colour reaches the cells
    // and the delegate.
    return InterfaceTheme::color(InterfaceTheme::shared().name());
}

} // namespace

TasksView::TasksView(Environment environment, QWidget* parent)
    : QWidget(parent)
    , environment_(std::move(environment))
    , month_(QDate::currentDate())
    , day_(QDateTime::currentDateTime())
{
    // Must come before the store is taken from the environment: a null store gets its default
    // here. The follow-up that save calls is filled in by the same step.
    environment_.editor.resolve();
    store_ = environment_.editor.store;
    context_ = store_ ? &store_->mainContext() : nullptr;
    setObjectName(QStringLiteral("tasksView"));

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(18);
    column->addWidget(buildHeader());
    auto* split = new QSplitter(Qt::Horizontal, this);
    // Neither pane can be dragged shut. The stretch factors below give extra width to the list,
    // while the calendar stays between its own limits of 300 and 380 pixels.
    split->setChildrenCollapsible(false);
    split->addWidget(buildCalendarPane());
    split->addWidget(buildListPane());
    split->setStretchFactor(0, 0);
    split->setStretchFactor(1, 1);
    split->setSizes({ 330, 600 });
    column->addWidget(split, 1);
    errorLabel_ = label(QString(), DS::font(13), this, orange);
    errorLabel_->setObjectName(QStringLiteral("error"));
    errorLabel_->setWordWrap(true);
    errorLabel_->hide();
    column->addWidget(errorLabel_);

    // The one link from store changes to the screen. toggleCompletion, remove and save call
    // neither reload nor refresh themselves, so without it the list would keep its old state after
    // them.
    if (context_)
        connect(context_, &ModelContext::changed, this, &TasksView::reload);
    // A theme change touches colours alone, so the tasks need not be fetched again.
    connect(&InterfaceTheme::shared(), &InterfaceTheme::nameChanged, this, &TasksView::refresh);
    // Comes last because it writes into the labels, grid, model and delegate that the build
    // methods create.
    reload();
}

TasksView::~TasksView() = default;

QWidget* TasksView::buildHeader()
{
    auto* header = new QWidget(this);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    auto* titles = new QVBoxLayout();
    titles->setSpacing(4);
    titles->addWidget(label(QStringLiteral("Планы и напоминания"), DS::font(28, QFont::Bold), header));
    titles->addWidget(label(QStringLiteral("Каждому следующему шагу — своё время."), DS::font(13), header, DS::secondaryText()));
    row->addLayout(titles);
    row->addStretch(1);
    newTask_ = new QPushButton(QStringLiteral("Новая задача"), header);
    newTask_->setObjectName(QStringLiteral("newTask"));
    newTask_->setIcon(Symbols::tintedIcon(QStringLiteral("plus"), Qt::white, 14));
    PrimaryButtonStyle::apply(newTask_);
    connect(newTask_, &QPushButton::clicked, this, [this] { openNewTask(); });
    row->addWidget(newTask_, 0, Qt::AlignTop);
    return header;
}

QWidget* TasksView::buildCalendarPane()
{
    auto* pane = new QFrame(this);
    pane->setObjectName(QStringLiteral("calendarPane"));
    pane->setMinimumWidth(300);
    pane->setMaximumWidth(380);
    // The selector names this one frame, so the divider, also a QFrame, does not take the
    // background. HexArgb keeps the opacity in the colour's text; the default form would drop it
    // and paint solid ink.
    pane->setStyleSheet(QStringLiteral("QFrame#calendarPane { background: %1; border-radius: 18px; }")
                            .arg(DS::withOpacity(DS::ink(), 0.04).name(QColor::HexArgb)));
    auto* column = new QVBoxLayout(pane);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);

    auto* bar = new QHBoxLayout();
    previous_ = chevron(QStringLiteral("chevron.left"), pane);
    previous_->setObjectName(QStringLiteral("previousMonth"));
    next_ = chevron(QStringLiteral("chevron.right"), pane);
    next_->setObjectName(QStringLiteral("nextMonth"));
    monthTitle_ = label(QString(), DS::font(15, QFont::DemiBold), pane);
    monthTitle_->setObjectName(QStringLiteral("monthTitle"));
    monthTitle_->setAlignment(Qt::AlignCenter);
    bar->addWidget(previous_);
    bar->addStretch(1);
    bar->addWidget(monthTitle_);
    bar->addStretch(1);
    bar->addWidget(next_);
    column->addLayout(bar);
    connect(previous_, &QToolButton::clicked, this, [this] { shift(-1); });
    connect(next_, &QToolButton::clicked, this, [this] { shift(1); });

    grid_ = new QGridLayout();
    grid_->setSpacing(2);
    // These seven labels must be the first items of the grid: refreshGrid keeps items 0 to 6 and
    // removes whatever comes after them when the month changes.
    for (int weekday = 0; weekday < 7; ++weekday) {
        QLabel* name = label(TaskCalendar::weekdayHeader()[size_t(weekday)], DS::captionFont(), pane, DS::secondaryText());
        name->setAlignment(Qt::AlignCenter);
        grid_->addWidget(name, 0, weekday);
        grid_->setColumnStretch(weekday, 1);
        grid_->setColumnMinimumWidth(weekday, 10);
    }
    column->addLayout(grid_);

    today_ = new QPushButton(QStringLiteral("Сегодня"), pane);
    today_->setObjectName(QStringLiteral("today"));
    connect(today_, &QPushButton::clicked, this, &TasksView::goToToday);
    column->addWidget(today_, 0, Qt::AlignHCenter);

    auto* divider = new QFrame(pane);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    column->addWidget(divider);
    column->addWidget(counterRow(QStringLiteral("checklist"), planned_, DS::ink(), pane));
    column->addWidget(counterRow(QStringLiteral("clock"), overdue_, DS::secondaryText(), pane));
    // Possible only now, as the two pointers are set by the counterRow calls above.
    planned_->setObjectName(QStringLiteral("planned"));
    overdue_->setObjectName(QStringLiteral("overdue"));
    column->addStretch(1);
    return pane;
}

QWidget* TasksView::buildListPane()
{
    auto* pane = new QWidget(this);
    pane->setMinimumWidth(390);
    auto* column = new QVBoxLayout(pane);
    column->setContentsMargins(12, 0, 0, 0);
    column->setSpacing(10);

    auto* header = new QHBoxLayout();
    listTitle_ = label(QString(), DS::font(20, QFont::Bold), pane);
    listTitle_->setObjectName(QStringLiteral("listTitle"));
    header->addWidget(listTitle_);
    header->addStretch(1);
    header->addWidget(label(QStringLiteral("Все даты"), DS::font(12), pane));
    allDatesSwitch_ = new SwitchButton(pane);
    allDatesSwitch_->setObjectName(QStringLiteral("allDates"));
    // Set before the connection is made, so the starting value does not call setAllDates while the
    // list is still unbuilt.
    allDatesSwitch_->setChecked(allDates_);
    connect(allDatesSwitch_, &SwitchButton::toggled, this, &TasksView::setAllDates);
    header->addWidget(allDatesSwitch_);
    column->addLayout(header);

    showCompletedBox_ = new QCheckBox(QStringLiteral("Показывать выполненные"), pane);
    showCompletedBox_->setObjectName(QStringLiteral("showCompleted"));
    showCompletedBox_->setFont(DS::captionFont());
    connect(showCompletedBox_, &QCheckBox::toggled, this, &TasksView::setShowCompleted);
    // Only as wide as its text: a click beside it toggles nothing, so it takes no more room.
    column->addWidget(showCompletedBox_, 0, Qt::AlignLeft);

    empty_ = new EmptyState(QStringLiteral("calendar.badge.checkmark"), emptyTitle, emptyMessage, {}, pane);
    empty_->setObjectName(QStringLiteral("noTasks"));
    column->addWidget(empty_);

    model_ = new TaskListModel(this);
    delegate_ = new TaskRowDelegate(this);
    delegate_->setLocale(environment_.locale);
    list_ = new QListView(pane);
    list_->setObjectName(QStringLiteral("taskList"));
    list_->setModel(model_);
    list_->setItemDelegate(delegate_);
    list_->setFrameShape(QFrame::NoFrame);
    // Clicks are answered by the delegate's three areas, so rows need no selection of their own.
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Notes wrap to the width of the list, so the rows are laid out anew when it is resized.
    list_->setResizeMode(QListView::Adjust);
    // Row heights need text measuring, so a long list is laid out 200 rows at a time and the event
    // loop runs in between.
    list_->setLayoutMode(QListView::Batched);
    list_->setBatchSize(200);
    list_->setMouseTracking(true);
    list_->viewport()->setAutoFillBackground(false);
    column->addWidget(list_, 1);

    connect(delegate_, &TaskRowDelegate::completionClicked, this, [this](int row) { toggleCompletion(model_->taskAt(row)); });
    connect(delegate_, &TaskRowDelegate::deleteClicked, this, [this](int row) { remove(model_->taskAt(row)); });
    connect(delegate_, &TaskRowDelegate::detailsClicked, this, [this](int row) {
        // The check matters here: a null task would make openTask show the sheet for a new task.
        // toggleCompletion and remove do their own null check.
        if (const auto task = model_->taskAt(row))
            openTask(task);
    });
    return pane;
}

void TasksView::reload()
{
    // A new vector is filled at each reload instead of changing the old one, because the model
    // still holds that one with positions into it. Without a context it stays empty but not null,
    // which refresh relies on when it dereferences tasks_.
    auto tasks = std::make_shared<std::vector<std::shared_ptr<ProducerTask>>>();
    contactNames_.clear();
    if (context_) {
        *tasks = context_->fetch<ProducerTask>({ {}, { { ProducerTask::f_dueDate, true } }, {} });
        contactNames_ = namesOfTaskContacts(*context_, *tasks);
    }
    tasks_ = std::move(tasks);
    refresh();
}

void TasksView::refresh()
{
    // The filter carries the chosen day, not the shown month; no day at all means every date.
    const TaskCalendar::ListFilter filter { showCompleted_, allDates_ ? std::nullopt : std::optional<QDate>(day_.date()) };
    TaskCalendar::Overview figures = TaskCalendar::overview(*tasks_, month_, Timestamp::now().msSince1970, filter);
    monthTitle_->setText(TaskCalendar::monthTitle(month_, environment_.locale));
    planned_->setText(QString::number(figures.planned) + QStringLiteral(" запланировано"));
    overdue_->setText(QString::number(figures.overdue) + QStringLiteral(" просрочено"));
    // The grid still needs the figures, so it comes before the call that moves the shown positions
    // out of them.
    refreshGrid(figures);
    refreshList(std::move(figures.shown));
}

void TasksView::refreshGrid(const TaskCalendar::Overview& figures)
{
    // While the month stays the same its cells are reused and just get a new state. The first cell
    // stands for the month, as all cells are built from one month_.
    const bool sameMonth = !cells_.empty() && cells_.front()->date().year() == month_.year()
        && cells_.front()->date().month() == month_.month();
    if (!sameMonth) {
        // The month's cells only: a new month lays out its own cells.
        while (grid_->count() > 7) {
            // Taking item 7 shifts the later ones down, so the same index serves until the weekday
            // names alone remain. takeAt gives up the layout item without deleting its widget,
            // hence both deletes.
            QLayoutItem* item = grid_->takeAt(7);
            delete item->widget();
            delete item;
        }
        // The pointers now refer to deleted widgets and must go before the new cells are added.
        cells_.clear();
        const auto cells = TaskCalendar::monthCells(month_);
        for (size_t position = 0; position < cells.size(); ++position) {
            // Row 0 holds the weekday names. Position 9, for example, goes to row 1 + 1 = 2 and
            // column 2.
            const int row = 1 + int(position / 7);
            const int column = int(position % 7);
            if (!cells[position]) {
                // An empty position gets a blank of a cell's height, so that its place in the grid
                // is kept.
                auto* blank = new QWidget(grid_->parentWidget());
                blank->setFixedHeight(DayCell::cellHeight);
                grid_->addWidget(blank, row, column);
                continue;
            }
            auto* cell = new DayCell(*cells[position], grid_->parentWidget());
            // The date is copied into the handler because the local list of cells ends with this
            // call. pickDay leaves month_ as it is, so the clicked cell is not deleted while its
            // own signal is running.
            connect(cell, &DayCell::clicked, this, [this, date = *cells[position]] { pickDay(date); });
            grid_->addWidget(cell, row, column);
            cells_.push_back(cell);
        }
    }
    const QDate today = QDate::currentDate();
    const QColor tint = accent();
    for (DayCell* cell : cells_) {
        const QDate date = cell->date();
        // The marks are indexed by the day of the month itself, so the first day reads entry 1,
        // not 0. With all dates shown no cell appears as chosen.
        cell->setState(date == today, figures.marked[size_t(date.day())], !allDates_ && date == day_.date(), tint);
    }
}

void TasksView::refreshList(std::vector<int> shown)
{
    listTitle_->setText(allDates_ ? QStringLiteral("Все задачи") : environment_.locale.toString(day_.date(), QLocale::LongFormat));
    delegate_->setAccent(accent());
    empty_->setVisible(shown.empty());
    // The positions were computed from this very vector, so both are passed on together.
    model_->setTasks(tasks_, std::move(shown), contactNames_);
}

void TasksView::shift(int months)
{
    // Moves the calendar alone: the chosen day stays, and with it the list and the date given to a
    // new task.
    month_ = TaskCalendar::shiftMonth(month_, months);
    refresh();
}

void TasksView::pickDay(const QDate& date)
{
    // A new task opened afterwards starts from this value, so its proposed time is the start of
    // the picked day.
    day_ = date.startOfDay();
    // Cleared before the switch is, so that setAllDates, called by the switch's signal, finds
    // nothing to change and the screen is refreshed once.
    allDates_ = false;
    allDatesSwitch_->setChecked(false);
    refresh();
}

void TasksView::goToToday()
{
    // Keeps the time of day, unlike pickDay, so a new task is then proposed for the moment of this
    // click.
    day_ = QDateTime::currentDateTime();
    month_ = day_.date();
    allDates_ = false;
    allDatesSwitch_->setChecked(false);
    refresh();
}

void TasksView::setAllDates(bool all)
{
    // Ends the round trip: setChecked below can call this slot again, and by then allDates_
    // already has the new value. setShowCompleted works the same way with its box.
    if (all == allDates_)
        return;
    allDates_ = all;
    allDatesSwitch_->setChecked(all);
    refresh();
}

void TasksView::setShowCompleted(bool show)
{
    if (show == showCompleted_)
        return;
    showCompleted_ = show;
    showCompletedBox_->setChecked(show);
    refresh();
}

void TasksView::toggleCompletion(const std::shared_ptr<ProducerTask>& task)
{
    // The row may give no task, and a task that has been deleted must not be written to.
    if (!task || task->isDeleted())
        return;
    task->setIsCompleted(!task->isCompleted());
    save();
}

void TasksView::remove(const std::shared_ptr<ProducerTask>& task)
{
    if (!task || task->isDeleted() || !context_)
        return;
    context_->remove(task);
    save();
}

void TasksView::save()
{
    if (!context_)
        return;
    try {
        // A failure derived from std::exception ends up in the label; anything else passes on to
        // the caller.
        context_->save();
    } catch (const std::exception& failure) {
        // Stays until the screen is built anew, also after later successful saves.
        error_ = describe(failure);
        errorLabel_->setText(error_);
        errorLabel_->show();
        // Leaving here skips the follow-up, so reminders and sync run after a successful save and
        // not after a failed one.
        return;
    }
    // Not awaited: the screen shows no busy state and keeps no handle to it.
    environment_.editor.followUp(false);
}

TaskEditor* TasksView::openNewTask()
{
    // Keeps one sheet open at a time. Closing a visible QDialog goes through reject, so the former
    // sheet ends as if "Отмена" had been pressed.
    if (editor_)
        editor_->close();
    editor_ = new TaskEditor(nullptr, day_, nullptr, environment_.editor, this);
    // The sheet deletes itself once closed, so a caller may use the returned pointer only while it
    // is open. show does not wait for the user.
    editor_->setAttribute(Qt::WA_DeleteOnClose);
    editor_->show();
    return editor_;
}

TaskEditor* TasksView::openTask(const std::shared_ptr<ProducerTask>& task)
{
    // The same rule as in openNewTask: unsaved input in a sheet still open is given up for the
    // task opened now.
    if (editor_)
        editor_->close();
    editor_ = new TaskEditor(task, QDateTime::currentDateTime(), nullptr, environment_.editor, this);
    editor_->setAttribute(Qt::WA_DeleteOnClose);
    editor_->show();
    return editor_;
}

} // namespace zd::ui
