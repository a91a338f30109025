#pragma once

#include "models/Models.h"

#include <QDateTime>
#include <QDialog>
#include <QPointer>

#include <memory>

class QComboBox;
class QDateTimeEdit;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace zd {
class ModelContext;
}

namespace zd::ui {

// The planner's task form, as a sheet. For a new task with a lead it starts as
// "Связаться: <name>", due at the given time, linked to the contact, with a reminder 15 minutes
// before. Nothing is stored until "Сохранить"; closing the sheet otherwise leaves no task.
class TaskEditor : public QDialog {
    Q_OBJECT
public:
    // The reminder choices: label and minutes before the due time (-1: none).
    struct ReminderChoice {
        const char* label;
        qint64 minutes;
    };
    static const std::array<ReminderChoice, 6>& reminderChoices();

    TaskEditor(ModelContext& context, std::shared_ptr<ProducerTask> task, const QDateTime& initialDate,
               std::shared_ptr<Contact> lead, QWidget* parent = nullptr);

    QLineEdit* titleField() const { return title_; }
    QDateTimeEdit* dueField() const { return due_; }
    QComboBox* reminderPicker() const { return reminder_; }
    QPlainTextEdit* notesField() const { return notes_; }
    QPushButton* saveButton() const { return save_; }
    QPushButton* cancelButton() const { return cancel_; }
    QLabel* errorLabel() const { return error_; }
    // The contact id the task is linked to, as upper-case UUID text ("" for none).
    const QString& contactID() const { return contactID_; }
    qint64 reminderMinutes() const;

private:
    void save();

    QPointer<ModelContext> context_;
    std::shared_ptr<ProducerTask> task_;
    QString contactID_;
    QLineEdit* title_;
    QDateTimeEdit* due_;
    QComboBox* reminder_;
    QPlainTextEdit* notes_;
    QLabel* error_;
    QPushButton* cancel_;
    QPushButton* save_;
};

} // namespace zd::ui
