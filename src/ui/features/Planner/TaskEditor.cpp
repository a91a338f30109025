/*
 * Builds a dialog that creates or edits one task and writes it to the store's main context. The
 * constructor resolves the environment, builds the widgets and then fills them; from there on,
 * signals copy what the user changes into value fields, which `save` reads together with the
 * title. A failed save keeps the dialog open with its changes still in the context, so another try
 * can follow, and `reject` takes those changes back. After a successful save the dialog emits
 * `saved`, starts the follow-up work and closes.
 */
#include "ui/features/Planner/TaskEditor.h"

#include "models/Models.h"
#include "services/Cloud/CloudAccount.h"
#include "services/Planner/ReminderService.h"
#include "store/ModelContainer.h"
#include "store/ModelContext.h"
#include "ui/design/ApplicationLook.h"
#include "ui/design/DesignSystem.h"
#include "ui/design/PrimaryButtonStyle.h"
#include "ui/features/Planner/ContactPickerModel.h"
#include "ui/features/Planner/TaskFollowUp.h"

#include <QComboBox>
#include <QDateTimeEdit>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextDocument>
#include <QVBoxLayout>

namespace zd::ui {

namespace {

QComboBox* choicePicker(const std::vector<std::pair<QString, qint64>>& choices, QWidget* parent)
{
    auto* picker = new QComboBox(parent);
    // The value is stored as qint64, the same type that `showChoice` searches for and the
    // `activated` handlers read back.
    for (const auto& [label, value] : choices)
        picker->addItem(label, QVariant::fromValue(value));
    return picker;
}

// Shows the entry that stands for a value; none when no entry does.
void showChoice(QComboBox* picker, qint64 value)
{
    picker->setCurrentIndex(picker->findData(QVariant::fromValue(value)));
}

// The editor's text as the user typed it: paragraph and line breaks as "\n", every other
// character (a no-break space too) kept.
QString typedText(const QPlainTextEdit& editor)
{
    // toPlainText() would turn no-break spaces into ordinary ones, so the raw text is taken and
    // its separators are replaced by hand.
    QString text = editor.document()->toRawText();
    text.replace(QChar::ParagraphSeparator, u'\n');
    text.replace(QChar::LineSeparator, u'\n');
    return text;
}

// Hands back the frame and, through `rows`, the layout to add the fields to. The frame owns the
// layout.
QFrame* groupedForm(QFormLayout*& rows, QWidget* parent)
{
    auto* group = new QFrame(parent);
    group->setObjectName(QStringLiteral("taskForm"));
    // The selector names the frame, so the background isn't inherited by the fields inside.
    // HexArgb keeps the opacity in the colour's text.
    group->setStyleSheet(QStringLiteral("QFrame#taskForm { background: %1; border-radius: 12px; }")
                             .arg(DS::withOpacity(DS::ink(), 0.04).name(QColor::HexArgb)));
    rows = new QFormLayout(group);
    rows->setContentsMargins(16, 14, 16, 14);
    rows->setHorizontalSpacing(16);
    rows->setVerticalSpacing(10);
    rows->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    return group;
}

} // namespace

// Minutes before the due time: 0 is at the due time itself and 1440 a day ahead. A negative value
// means no reminder, which `save` relies on when it starts the follow-up.
const std::vector<std::pair<QString, qint64>>& TaskEditor::reminderChoices()
{
    static const std::vector<std::pair<QString, qint64>> choices {
        { QStringLiteral("Без напоминания"), -1 }, { QStringLiteral("В срок"), 0 },
        { QStringLiteral("За 5 минут"), 5 },       { QStringLiteral("За 15 минут"), 15 },
        { QStringLiteral("За час"), 60 },          { QStringLiteral("За день"), 1440 },
    };
    return choices;
}

const std::vector<std::pair<QString, qint64>>& TaskEditor::priorityChoices()
{
    static const std::vector<std::pair<QString, qint64>> choices {
        { QStringLiteral("Низкий"), 0 }, { QStringLiteral("Обычный"), 1 }, { QStringLiteral("Высокий"), 2 },
    };
    return choices;
}

// Fills in just what the caller left empty. The account comes first, because the store and the
// follow-up are taken from it; the store may still be null afterwards, and then saving stays
// disabled.
void TaskEditor::Environment::resolve()
{
    if (!account)
        account = &CloudAccount::shared();
    if (!reminders)
        reminders = &ReminderService::shared();
    if (!store)
        store = account->container();
    if (!followUp) {
        // The account and the service outlive every screen, so the work may run on after the sheet.
        followUp = [account = account, reminders = reminders](bool withReminder) {
            return followUpTaskSave(*account, *reminders, withReminder);
        };
    }
}

TaskEditor::TaskEditor(std::shared_ptr<ProducerTask> task, const QDateTime& initialDate, std::shared_ptr<Contact> lead,
                       QWidget* parent)
    : TaskEditor(std::move(task), initialDate, std::move(lead), Environment {}, parent)
{
}

TaskEditor::TaskEditor(std::shared_ptr<ProducerTask> task, const QDateTime& initialDate, std::shared_ptr<Contact> lead,
                       Environment environment, QWidget* parent)
    : QDialog(parent)
    , environment_(std::move(environment))
{
    // Must come before `build`, which reads the store to make the contact list.
    environment_.resolve();
    setObjectName(QStringLiteral("taskEditor"));
    setWindowModality(Qt::WindowModal);
    setFixedSize(sheetWidth, sheetHeight);
    build();
    fill(task, initialDate, lead);
}

TaskEditor::~TaskEditor() = default;

void TaskEditor::build()
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(26, 26, 26, 26);
    column->setSpacing(20);

    heading_ = new QLabel(this);
    heading_->setObjectName(QStringLiteral("heading"));
    heading_->setFont(DS::font(22, QFont::Bold));
    column->addWidget(heading_);

    QFormLayout* rows = nullptr;
    column->addWidget(groupedForm(rows, this));

    title_ = new QLineEdit(this);
    title_->setObjectName(QStringLiteral("title"));
    rows->addRow(QStringLiteral("Название"), title_);

    date_ = new QDateTimeEdit(this);
    date_->setObjectName(QStringLiteral("dueDate"));
    date_->setCalendarPopup(true);
    date_->setDisplayFormat(locale().dateFormat(QLocale::ShortFormat) + QStringLiteral(" HH:mm"));
    rows->addRow(QStringLiteral("Сделать к"), date_);

    priority_ = choicePicker(priorityChoices(), this);
    priority_->setObjectName(QStringLiteral("priority"));
    rows->addRow(QStringLiteral("Приоритет"), priority_);

    lead_ = new QComboBox(this);
    lead_->setObjectName(QStringLiteral("lead"));
    // Sized by its shown entry and the form, not by measuring every name: a million contacts
    // took the window eight seconds to show.
    lead_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    // Set up before the view is asked for below, so that the uniform item sizes apply to the list
    // the picker then uses.
    dropAList(*lead_);
    if (auto* list = qobject_cast<QListView*>(lead_->view()))
        list->setUniformItemSizes(true);
    // Without a store there is no contact model: the picker stays empty and `contacts_` must be
    // checked before use.
    if (environment_.store) {
        contacts_ = new ContactPickerModel(environment_.store->mainContext(), this, environment_.contactsSortedAtOnce,
                                           environment_.contactsPerTurn);
        lead_->setModel(contacts_);
        // A store too large to sort at once fills the picker a moment later: the entry chosen
        // by then is shown again.
        connect(contacts_, &ContactPickerModel::loaded, this, [this] { lead_->setCurrentIndex(contacts_->rowOf(contactID_)); });
    }
    rows->addRow(QStringLiteral("Лид"), lead_);

    reminder_ = choicePicker(reminderChoices(), this);
    reminder_->setObjectName(QStringLiteral("reminder"));
    rows->addRow(QStringLiteral("Напомнить"), reminder_);

    auto* notesColumn = new QVBoxLayout();
    notesColumn->setSpacing(6);
    notesColumn->addWidget(new QLabel(QStringLiteral("Что нужно сделать"), this));
    notes_ = new QPlainTextEdit(this);
    notes_->setObjectName(QStringLiteral("notes"));
    notes_->setFixedHeight(110);
    notes_->setStyleSheet(QStringLiteral("QPlainTextEdit { border: 1px solid %1; border-radius: 10px; padding: 8px; }")
                              .arg(DS::withOpacity(DS::ink(), 0.15).name(QColor::HexArgb)));
    notesColumn->addWidget(notes_);
    rows->addRow(notesColumn);

    errorLabel_ = new QLabel(this);
    errorLabel_->setObjectName(QStringLiteral("error"));
    // Failure text is shown literally, even if it contains something that looks like markup.
    errorLabel_->setTextFormat(Qt::PlainText);
    errorLabel_->setWordWrap(true);
    QPalette orange = errorLabel_->palette();
    orange.setColor(QPalette::WindowText, DS::warningText());
    errorLabel_->setPalette(orange);
    errorLabel_->hide();
    column->addWidget(errorLabel_);
    column->addStretch(1);

    auto* buttons = new QHBoxLayout();
    cancel_ = new QPushButton(QStringLiteral("Отмена"), this);
    cancel_->setObjectName(QStringLiteral("cancel"));
    // Keeps Enter for the save button, which is made the default below.
    cancel_->setAutoDefault(false);
    save_ = new QPushButton(QStringLiteral("Сохранить"), this);
    save_->setObjectName(QStringLiteral("save"));
    save_->setDefault(true);
    PrimaryButtonStyle::apply(save_);
    buttons->addWidget(cancel_);
    buttons->addStretch(1);
    buttons->addWidget(save_);
    column->addLayout(buttons);

    connect(cancel_, &QPushButton::clicked, this, &TaskEditor::reject);
    connect(save_, &QPushButton::clicked, this, &TaskEditor::save);
    connect(title_, &QLineEdit::textChanged, this, &TaskEditor::updateSaveButton);
}

// Loads the starting values into both the fields and the widgets. For a new task a given lead
// supplies the title, the contact and a reminder of 15 minutes; without a lead the initial values
// of those fields stand. The change handlers are connected last, so that filling the widgets
// doesn't count as an edit.
void TaskEditor::fill(const std::shared_ptr<ProducerTask>& task, const QDateTime& initialDate,
                      const std::shared_ptr<Contact>& lead)
{
    editing_ = task != nullptr;
    QString title;
    QString notes;
    if (task) {
        taskId_ = task->id();
        // No widget shows these two flags; they are kept so that `target` can restore them if it
        // has to create the task anew.
        completed_ = task->isCompleted();
        recurring_ = task->isRecurring();
        title = task->title();
        notes = task->notes();
        due_ = task->dueDate();
        contactID_ = task->contactID();
        priorityValue_ = task->priority();
        reminderValue_ = task->reminderMinutes();
    } else {
        due_ = Timestamp::fromDateTime(initialDate);
        if (lead) {
            title = QStringLiteral("Связаться: ") + lead->name();
            contactID_ = uuidText(lead->id());
            reminderValue_ = 15;
        }
    }
    heading_->setText(editing_ ? QStringLiteral("Редактирование задачи") : QStringLiteral("Новый план"));
    title_->setText(title);
    notes_->setPlainText(notes);
    date_->setDateTime(due_.toDateTime());
    showChoice(priority_, priorityValue_);
    showChoice(reminder_, reminderValue_);
    // While the contacts are still loading, a set id has no row and nothing is shown; the `loaded`
    // handler then selects it. An empty id finds row 0 at once.
    lead_->setCurrentIndex(contacts_ ? contacts_->rowOf(contactID_) : -1);
    updateSaveButton();

    // Only what the user changes replaces the stored value: an untouched due time keeps its
    // milliseconds, and values that no entry shows are saved back as they are.
    connect(date_, &QDateTimeEdit::dateTimeChanged, this, [this](const QDateTime& value) { due_ = Timestamp::fromDateTime(value); });
    // `activated` fires on a choice by the user, not on setCurrentIndex. A stored priority of 7,
    // say, shows no entry and is still saved as 7 unless the user picks another.
    connect(priority_, &QComboBox::activated, this, [this](int row) { priorityValue_ = priority_->itemData(row).toLongLong(); });
    connect(reminder_, &QComboBox::activated, this, [this](int row) { reminderValue_ = reminder_->itemData(row).toLongLong(); });
    connect(lead_, &QComboBox::activated, this, [this](int row) { contactID_ = contacts_ ? contacts_->idAt(row) : QString(); });
    // Starts from the stored text, not from the widget's, so notes that are never touched are
    // saved unchanged.
    notesValue_ = notes;
    connect(notes_, &QPlainTextEdit::textChanged, this, [this] { notesValue_ = typedText(*notes_); });
}

void TaskEditor::updateSaveButton()
{
    // The same two conditions are checked again in `save`, which can also be reached without the
    // button's state.
    save_->setEnabled(environment_.store && !title_->text().trimmed().isEmpty());
}

void TaskEditor::setError(const QString& error)
{
    error_ = error;
    errorLabel_->setText(error);
    errorLabel_->setVisible(!error.isEmpty());
}

// Looks the task up by id each time instead of holding on to a pointer, so a task deleted while
// the dialog is open is noticed. Null when there is no id yet or no task has it.
std::shared_ptr<ProducerTask> TaskEditor::liveTask(ModelContext& context) const
{
    if (!taskId_)
        return nullptr;
    const QUuid id = *taskId_;
    const auto found = context.fetch<ProducerTask>({ [id](const ProducerTask& task) { return task.id() == id; }, {}, {} });
    return found.empty() ? nullptr : found.front();
}

// Gives the task to write into: the live one if the context has it, else a new one that is
// inserted at once. The second case covers both a new plan and an edited task that was deleted
// meanwhile.
std::shared_ptr<ProducerTask> TaskEditor::target(ModelContext& context)
{
    if (std::shared_ptr<ProducerTask> live = liveTask(context))
        return live;
    auto task = ProducerTask::create(title_->text(), Timestamp::now());
    // A deleted task comes back under its old id. A new one leaves its id here, so that another
    // try after a failed save finds the inserted task instead of adding a second.
    if (taskId_)
        task->setId(*taskId_);
    else
        taskId_ = task->id();
    task->setIsCompleted(completed_);
    task->setIsRecurring(recurring_);
    context.insert(task);
    // Remembered so that `save` takes no former values from it and `takeBack` removes it rather
    // than restoring it.
    inserted_ = task;
    return task;
}

TaskEditor::Fields TaskEditor::fieldsOf(const ProducerTask& task)
{
    // The values go by position: the order must match the members of `Fields`, here and where
    // `save` builds its own.
    return { task.title(), task.notes(), task.dueDate(), task.contactID(), task.priority(), task.reminderMinutes() };
}

void TaskEditor::write(ProducerTask& task, const Fields& fields)
{
    task.setTitle(fields.title);
    task.setNotes(fields.notes);
    task.setDueDate(fields.dueDate);
    task.setContactID(fields.contactID);
    task.setPriority(fields.priority);
    task.setReminderMinutes(fields.reminderMinutes);
}

// Writes the fields into the task first and saves the context second, so a failure leaves the edit
// in the context until a later try succeeds or `reject` undoes it.
void TaskEditor::save()
{
    const QString title = title_->text().trimmed();
    if (title.isEmpty() || !environment_.store)
        return;
    ModelContext& context = environment_.store->mainContext();
    const std::shared_ptr<ProducerTask> task = target(context);
    // Taken just once, before the first write. If "A" is changed to "B" and the save fails, a
    // second try with "C" must not record "B": cancelling has to bring back "A".
    if (task != inserted_ && !former_)
        former_ = fieldsOf(*task);
    const Fields fields { title, notesValue_, due_, contactID_, priorityValue_, reminderValue_ };
    write(*task, fields);
    try {
        context.save();
    } catch (const std::exception& failure) {
        // The dialog stays open with the user's input, and the save button can be pressed again.
        setError(describe(failure));
        return;
    }
    // Set before the signal, so that a slot which closes the dialog through `reject` doesn't undo
    // a task already saved.
    saved_ = true;
    Q_EMIT saved(*taskId_);
    // Runs after the save has succeeded, and is told whether the task has a reminder: 0 (at the
    // due time) counts as one, -1 doesn't.
    environment_.followUp(fields.reminderMinutes >= 0);
    accept();
}

// Undoes the edit in the context without saving it. A task that is gone by now needs no undoing.
void TaskEditor::takeBack(ModelContext& context)
{
    const std::shared_ptr<ProducerTask> live = liveTask(context);
    if (!live)
        return;
    // An inserted task is removed whole; an existing one gets back the values it had before the
    // first try.
    if (inserted_)
        context.remove(live);
    else if (former_)
        write(*live, *former_);
}

// Cancel and Escape both end up here. There is something to undo only after a failed save: until
// `save` runs, edits live in the dialog alone.
void TaskEditor::reject()
{
    if (!saved_ && environment_.store && (inserted_ || former_))
        takeBack(environment_.store->mainContext());
    QDialog::reject();
}

} // namespace zd::ui
