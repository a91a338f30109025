#pragma once

#include "store/Value.h"
#include "ui/features/Planner/ContactPickerModel.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QDialog>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

class QComboBox;
class QDateTimeEdit;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace zd {
class CloudAccount;
class Contact;
class ModelContainer;
class ModelContext;
class ProducerTask;
class ReminderService;
}

namespace zd::ui {

// The sheet that plans a new task or edits one: title, due date and time, priority, linked
// contact, reminder and notes. "Сохранить" writes the record and saves the store; then, without
// waiting, the reminders are rebuilt and the workspace is synchronised.
//
// The task is held by its id and found again at each save, since a sync replaces the records
// (a task no longer in the store is inserted anew with that id). The editor inserts one new task
// at most; "Отмена" after a failed save takes back what the save wrote: the task it inserted goes,
// an edited task gets its former values.
class TaskEditor : public QDialog {
    Q_OBJECT
public:
    struct Environment {
        std::shared_ptr<ModelContainer> store;  // null: the store of the account below
        CloudAccount* account = nullptr;        // null: the shared account
        ReminderService* reminders = nullptr;   // null: the shared reminder service
        // What runs after a save, not awaited; told whether the task has a reminder. Null: the
        // permission question (only then), the reminders' update and a sync.
        std::function<QCoro::Task<>(bool withReminder)> followUp;
        // The "Лид" picker's pace (ContactPickerModel): more contacts than this are read and
        // sorted while the sheet shows.
        std::size_t contactsSortedAtOnce = ContactPickerModel::defaultSortedAtOnce;
        std::size_t contactsPerTurn = ContactPickerModel::contactsPerTurn;

        // Fills in the defaults of what is null.
        void resolve();
    };

    static constexpr int sheetWidth = 570;
    static constexpr int sheetHeight = 560;

    // `task` null: a new task due at `initialDate`; `lead`, when given, names it "Связаться: …",
    // links it and reminds 15 minutes before. A given task ignores `lead`.
    TaskEditor(std::shared_ptr<ProducerTask> task, const QDateTime& initialDate, std::shared_ptr<Contact> lead,
               QWidget* parent = nullptr);
    TaskEditor(std::shared_ptr<ProducerTask> task, const QDateTime& initialDate, std::shared_ptr<Contact> lead,
               Environment environment, QWidget* parent = nullptr);
    ~TaskEditor() override;

    // Reminder choices and their minutes, in the picker's order.
    static const std::vector<std::pair<QString, qint64>>& reminderChoices();
    static const std::vector<std::pair<QString, qint64>>& priorityChoices();

    // "Сохранить": writes the form into the task and saves; on success closes the sheet.
    void save();
    // "Отмена" and Escape.
    void reject() override;

    bool isCreating() const { return !editing_; }
    // The id of the task the sheet edits or has inserted; none before a new task's first save.
    const std::optional<QUuid>& taskId() const { return taskId_; }
    const QString& error() const { return error_; }

    QLabel* heading() const { return heading_; }
    QLineEdit* titleField() const { return title_; }
    QDateTimeEdit* datePicker() const { return date_; }
    QComboBox* priorityPicker() const { return priority_; }
    QComboBox* leadPicker() const { return lead_; }
    QComboBox* reminderPicker() const { return reminder_; }
    QPlainTextEdit* notesEditor() const { return notes_; }
    QLabel* errorLabel() const { return errorLabel_; }
    QPushButton* saveButton() const { return save_; }
    QPushButton* cancelButton() const { return cancel_; }
    ContactPickerModel* contactModel() const { return contacts_; }

Q_SIGNALS:
    // The store was saved with the task; the sheet closes right after.
    void saved(const QUuid& id);

private:
    // What the form writes into a task, so that a cancel can give it back.
    struct Fields {
        QString title;
        QString notes;
        Timestamp dueDate;
        QString contactID;
        qint64 priority = 1;
        qint64 reminderMinutes = -1;
    };

    void build();
    void fill(const std::shared_ptr<ProducerTask>& task, const QDateTime& initialDate, const std::shared_ptr<Contact>& lead);
    void updateSaveButton();
    void setError(const QString& error);
    // The live task to write into: the one with the held id, else a new one inserted now.
    std::shared_ptr<ProducerTask> target(ModelContext& context);
    std::shared_ptr<ProducerTask> liveTask(ModelContext& context) const;
    void takeBack(ModelContext& context);
    static Fields fieldsOf(const ProducerTask& task);
    static void write(ProducerTask& task, const Fields& fields);

    Environment environment_;
    bool editing_ = false;
    std::optional<QUuid> taskId_;
    bool completed_ = false;
    bool recurring_ = false;
    // Set by the first write into the store: the task inserted, or the former values of an edited one.
    std::shared_ptr<ProducerTask> inserted_;
    std::optional<Fields> former_;
    bool saved_ = false;

    // The form's state; pickers that show no entry leave their value as it was.
    Timestamp due_;
    QString notesValue_;
    QString contactID_;
    qint64 priorityValue_ = 1;
    qint64 reminderValue_ = -1;
    QString error_;

    QLabel* heading_ = nullptr;
    QLineEdit* title_ = nullptr;
    QDateTimeEdit* date_ = nullptr;
    QComboBox* priority_ = nullptr;
    QComboBox* lead_ = nullptr;
    QComboBox* reminder_ = nullptr;
    QPlainTextEdit* notes_ = nullptr;
    QLabel* errorLabel_ = nullptr;
    QPushButton* save_ = nullptr;
    QPushButton* cancel_ = nullptr;
    ContactPickerModel* contacts_ = nullptr;
};

} // namespace zd::ui
