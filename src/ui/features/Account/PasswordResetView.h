#pragma once

#include <QDialog>
#include <QString>

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

namespace zd {
class CloudAccount;
}

namespace zd::ui {

class SymbolImage;

// The password reset sheet: the server mails a code to the account's address, then the code and
// the new password go together. It signs nobody in and changes nothing of the account object.
// Closing it by any of its buttons dismisses the sheet; a request still running then only updates
// the closed sheet.
class PasswordResetView : public QDialog {
    Q_OBJECT
public:
    static constexpr int sheetWidth = 450;
    static constexpr int codeLength = 6;

    PasswordResetView(CloudAccount& account, const QString& email, QWidget* parent = nullptr);

    bool isSent() const { return sent_; }
    bool isDone() const { return done_; }
    bool isBusy() const { return busy_; }
    QString message() const { return message_; }

    // Runs the current step: the code request, or the new password with the code.
    void submit();
    bool canSubmit() const;
    // Back to the first step: the code and the message are emptied, the typed passwords stay.
    void changeEmail();

private:
    void finishStep(bool confirming, bool succeeded, const QString& failure);
    void updateState();
    void fitHeight();

    CloudAccount& account_;
    bool sent_ = false;
    bool done_ = false;
    bool busy_ = false;
    QString message_;

    SymbolImage* symbol_ = nullptr;
    QLabel* title_ = nullptr;
    QWidget* doneBlock_ = nullptr;
    QWidget* formBlock_ = nullptr;
    QLineEdit* email_ = nullptr;
    QWidget* codeFields_ = nullptr;
    QLineEdit* code_ = nullptr;
    QLineEdit* password_ = nullptr;
    QLineEdit* confirmation_ = nullptr;
    QLabel* messageLabel_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QPushButton* mainButton_ = nullptr;
    QPushButton* changeEmail_ = nullptr;
    QPushButton* backToSignIn_ = nullptr;
};

} // namespace zd::ui
