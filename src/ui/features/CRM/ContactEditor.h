#pragma once

#include "models/Models.h"
#include "services/Cloud/CloudWorkspace.h"
#include "services/LiveRecord.h"
#include "ui/design/SheetPlacement.h"

#include <QComboBox>
#include <QDialog>
#include <QPointer>

#include <memory>
#include <optional>
#include <vector>

class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace zd {
class ModelContainer;
}

namespace zd::ui {

class CommentField;
class CommentHistoryView;
class LeadCommentEditor;
class PublishedContactList;
class TaskEditor;

// A picker over fixed texts that shows a stored value as it is: a value outside the options
// selects none and stays until the user picks one. Only a pick of the user's is announced.
class OptionPicker : public QComboBox {
    Q_OBJECT
public:
    explicit OptionPicker(QWidget* parent = nullptr);

    void setOptions(const QStringList& options);
    QStringList options() const;
    void setValue(const QString& value);
    const QString& value() const { return value_; }

Q_SIGNALS:
    void picked(const QString& value);

private:
    void select();

    QString value_;
};

// The contact's Type: "Не определено" and then the user's own Types, rebuilt whenever the list
// in the settings changes.
class CRMTypePicker : public OptionPicker {
    Q_OBJECT
public:
    explicit CRMTypePicker(QWidget* parent = nullptr);

private:
    void rebuild();
};

// "Lead Score: N" with − and +. A press moves by one and keeps the result within 0 to 100; a
// stored value outside that range is shown as it is until a press.
class LeadScoreStepper : public QWidget {
    Q_OBJECT
public:
    static constexpr qint64 lowest = 0;
    static constexpr qint64 highest = 100;

    explicit LeadScoreStepper(QWidget* parent = nullptr);

    void setValue(qint64 value);
    qint64 value() const { return value_; }
    QString text() const;
    QToolButton* decrementButton() const { return minus_; }
    QToolButton* incrementButton() const { return plus_; }

Q_SIGNALS:
    void stepped(qint64 value);

private:
    void step(int by);

    qint64 value_ = 0;
    QLabel* label_;
    QToolButton* minus_;
    QToolButton* plus_;
};

// The sheet that edits one contact in place: every field writes the record as the user types,
// there is no save and no discard. It follows the contact by id, so a sync that replaces the
// records under it keeps it on the same contact, and closes it when that contact is gone.
// Closing it in any way (and quitting the application while it is open) keeps a comment typed
// and not yet sent, as the send button would; when the contact was deleted on another device,
// the comment is kept with the contact as last shown in a "Conflict-" copy beside the store, and
// an alert ("draftKeptAlert") names it.
class ContactEditor : public QDialog {
    Q_OBJECT
public:
    static constexpr int fixedWidth = 600;
    // As tall as a sheet may be; the form scrolls.
    static constexpr int fixedHeight = SheetPlacement::largestSheet.height();

    ContactEditor(std::shared_ptr<ModelContainer> container, std::shared_ptr<Contact> contact, QWidget* parent = nullptr);
    ~ContactEditor() override;

    // The contact being edited as the store holds it now; null once it is gone.
    std::shared_ptr<Contact> contact() { return contact_.current(); }

    // The text field labelled `title` ("Имя", "Настоящее имя", "Email", "Instagram", "Жанр", "Страна").
    QLineEdit* field(const QString& title) const;
    // The titles of the form's sections shown now, top to bottom.
    QStringList sectionTitles() const;
    PublishedContactList* channels() const { return channels_; }
    CRMTypePicker* typePicker() const { return typePicker_; }
    OptionPicker* statusPicker() const { return statusPicker_; }
    LeadScoreStepper* scoreStepper() const { return score_; }
    CommentHistoryView* history() const { return history_; }
    CommentField* commentField() const { return commentField_; }
    QToolButton* sendButton() const { return send_; }
    QPushButton* remindButton() const { return remind_; }
    QPushButton* doneButton() const { return done_; }
    LeadCommentEditor* commentEditor() const;
    TaskEditor* taskEditor() const;

    // Adds the comment bar's text as the newest comment; nothing for a blank text.
    void sendComment();

    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    struct TextField {
        QString title;
        QString (Contact::*read)() const;
        void (Contact::*write)(const QString&);
        QLineEdit* edit = nullptr;
    };

    QWidget* buildForm();
    QWidget* buildCommentBar();
    QWidget* section(const QString& title, QWidget* body);
    void load();
    void showTitle();
    void refreshHistory();
    void follow();
    // Adds a draft that is not blank to the contact, if it is still there.
    void keepDraft();
    // A draft that is not blank, of a contact no longer in the store, goes with that contact as
    // last shown into a "Conflict-" copy beside the store; an alert tells where.
    void keepDraftOfDeleted();
    void editComment(const QUuid& id);
    void openReminder();
    template <class Write>
    void write(Write&& change);

    std::shared_ptr<ModelContainer> container_;
    LiveRecord<Contact> contact_;
    // The contact with its comments as last shown: a deletion takes the comments with it.
    std::optional<CloudLead> shown_;
    std::vector<TextField> fields_;
    QLabel* heading_ = nullptr;
    QWidget* channelsSection_ = nullptr;
    PublishedContactList* channels_ = nullptr;
    CRMTypePicker* typePicker_ = nullptr;
    OptionPicker* statusPicker_ = nullptr;
    LeadScoreStepper* score_ = nullptr;
    CommentHistoryView* history_ = nullptr;
    CommentField* commentField_ = nullptr;
    QToolButton* send_ = nullptr;
    QPushButton* remind_ = nullptr;
    QPushButton* done_ = nullptr;
    QPointer<LeadCommentEditor> commentEditor_;
    QPointer<TaskEditor> taskEditor_;
    bool noteMoved_ = false;
};

} // namespace zd::ui
