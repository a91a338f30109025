#include "ui/features/Planner/TaskEditor.h"

#include "base/Error.h"
#include "store/ModelContext.h"
#include "ui/design/DesignSystem.h"
#include "ui/design/PrimaryButtonStyle.h"

#include <QComboBox>
#include <QDateTimeEdit>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace zd::ui {

namespace {

constexpr qint64 leadReminderMinutes = 15;

} // namespace

const std::array<TaskEditor::ReminderChoice, 6>& TaskEditor::reminderChoices()
{
    static const std::array<ReminderChoice, 6> choices { {
        { "Без напоминания", -1 },
        { "В срок", 0 },
        { "За 5 минут", 5 },
        { "За 15 минут", 15 },
        { "За час", 60 },
        { "За день", 1440 },
    } };
    return choices;
}

TaskEditor::TaskEditor(ModelContext& context, std::shared_ptr<ProducerTask> task, const QDateTime& initialDate,
                       std::shared_ptr<Contact> lead, QWidget* parent)
    : QDialog(parent)
    , context_(&context)
    , task_(std::move(task))
    , title_(new QLineEdit(this))
    , due_(new QDateTimeEdit(this))
    , reminder_(new QComboBox(this))
    , notes_(new QPlainTextEdit(this))
    , error_(new QLabel(this))
    , cancel_(new QPushButton(QStringLiteral("Отмена"), this))
    , save_(new QPushButton(QStringLiteral("Сохранить"), this))
{
    setObjectName(QStringLiteral("taskEditor"));
    setFixedSize(570, 560);
    setWindowTitle(task_ ? QStringLiteral("Редактирование задачи") : QStringLiteral("Новый план"));

    QString title;
    QString notes;
    QDateTime due = initialDate;
    qint64 minutes = -1;
    if (task_) {
        title = task_->title();
        notes = task_->notes();
        due = task_->dueDate().toDateTime();
        contactID_ = task_->contactID();
        minutes = task_->reminderMinutes();
    } else if (lead) {
        title = QStringLiteral("Связаться: ") + lead->name();
        contactID_ = uuidText(lead->id());
        minutes = leadReminderMinutes;
    }

    title_->setObjectName(QStringLiteral("taskTitle"));
    title_->setText(title);
    due_->setObjectName(QStringLiteral("taskDue"));
    due_->setCalendarPopup(true);
    due_->setDisplayFormat(QStringLiteral("dd.MM.yyyy HH:mm"));
    due_->setDateTime(due);
    reminder_->setObjectName(QStringLiteral("taskReminder"));
    for (const ReminderChoice& choice : reminderChoices())
        reminder_->addItem(QString::fromUtf8(choice.label), choice.minutes);
    reminder_->setCurrentIndex(reminder_->findData(minutes));
    notes_->setObjectName(QStringLiteral("taskNotes"));
    notes_->setPlainText(notes);
    notes_->setFixedHeight(110);
    notes_->setTabChangesFocus(true);
    error_->setObjectName(QStringLiteral("taskError"));
    error_->setTextFormat(Qt::PlainText);
    error_->setWordWrap(true);
    QPalette orange = error_->palette();
    orange.setColor(QPalette::WindowText, QColor(255, 149, 0));
    error_->setPalette(orange);
    error_->hide();
    save_->setObjectName(QStringLiteral("saveTask"));
    cancel_->setObjectName(QStringLiteral("cancelTask"));
    PrimaryButtonStyle::apply(save_);
    save_->setDefault(true);

    auto* heading = new QLabel(windowTitle(), this);
    heading->setTextFormat(Qt::PlainText);
    heading->setFont(DS::title3Font());
    auto* form = new QFormLayout();
    form->addRow(QStringLiteral("Название"), title_);
    form->addRow(QStringLiteral("Сделать к"), due_);
    form->addRow(QStringLiteral("Напомнить"), reminder_);
    auto* notesTitle = new QLabel(QStringLiteral("Что нужно сделать"), this);
    form->addRow(notesTitle);
    form->addRow(notes_);
    auto* buttons = new QHBoxLayout();
    buttons->addWidget(cancel_);
    buttons->addStretch(1);
    buttons->addWidget(save_);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(26, 26, 26, 26);
    column->setSpacing(20);
    column->addWidget(heading);
    column->addLayout(form);
    column->addWidget(error_);
    column->addStretch(1);
    column->addLayout(buttons);

    const auto enableSave = [this] { save_->setEnabled(!title_->text().trimmed().isEmpty()); };
    enableSave();
    connect(title_, &QLineEdit::textChanged, this, enableSave);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    connect(save_, &QPushButton::clicked, this, &TaskEditor::save);
}

qint64 TaskEditor::reminderMinutes() const
{
    const QVariant minutes = reminder_->currentData();
    return minutes.isValid() ? minutes.toLongLong() : (task_ ? task_->reminderMinutes() : -1);
}

void TaskEditor::save()
{
    const QString title = title_->text().trimmed();
    if (title.isEmpty() || !context_)
        return;
    auto task = task_;
    if (!task) {
        task = ProducerTask::create(title, Timestamp::now());
        context_->insert(task);
        // A second press after a failed save fills this record again instead of adding another.
        task_ = task;
    }
    task->setTitle(title);
    task->setNotes(notes_->toPlainText());
    task->setDueDate(Timestamp::fromDateTime(due_->dateTime()));
    task->setContactID(contactID_);
    task->setReminderMinutes(reminderMinutes());
    try {
        context_->save();
    } catch (const std::exception& failure) {
        error_->setText(describe(failure));
        error_->show();
        return;
    }
    accept();
}

} // namespace zd::ui
