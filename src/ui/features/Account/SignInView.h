#pragma once

#include "ui/features/Account/PasswordResetView.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <vector>

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

namespace zd {
class CloudAccount;
}

namespace zd::ui {

class SwitchButton;

// The screen shown while nobody is signed in or the signed-in account's store is not open yet:
// login, or registration with a profile, an e-mail code and the consent to keep data on the
// server; the password reset sheet; and a retry of the session restore while a token is held.
// Every control has an object name (the field names below), so tests find them.
class SignInView : public QWidget {
    Q_OBJECT
public:
    static constexpr int minimumScreenWidth = 940;
    static constexpr int minimumScreenHeight = 700;
    static constexpr int formMaximumWidth = 520;

    explicit SignInView(CloudAccount& account, QWidget* parent = nullptr);

    CloudAccount& account() const { return account_; }
    bool isRegistering() const { return registering_; }
    bool codeSent() const { return codeSent_; }
    bool sendingCode() const { return sendingCode_; }
    QString codeMessage() const { return codeMessage_; }
    // The password reset sheet while it is shown, else nullptr.
    PasswordResetView* resetSheet() const { return resetSheet_; }

    // The actions of the screen's buttons.
    void requestCode();
    void submit();
    void switchMode();
    void openPasswordReset();
    void retryRestore();

    // Whether the submit button may be pressed now.
    bool canSubmit() const;
    // While the account's store is being opened the form takes no input: the screen goes as
    // soon as the store is open, and with it whatever was typed.
    bool formTakesInput() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* buildForm();
    QWidget* buildProfileFields(QWidget* parent);
    QWidget* buildCodeBlock(QWidget* parent);
    QWidget* buildConfirmationBlock(QWidget* parent);
    void emailEdited();
    void submitFromKeyboard();
    void updateState();
    // Account signals: now, and once more after the signalling step has finished, because the
    // session token changes without a signal of its own, right next to the published fields.
    void accountChanged();
    void finishCodeRequest(const QString& email, bool sent, const QString& outcome);
    void finishSubmit();
    void setInputsEnabled(bool enabled);

    CloudAccount& account_;
    bool registering_ = false;
    bool codeSent_ = false;
    bool sendingCode_ = false;
    QString codeMessage_;
    QPointer<PasswordResetView> resetSheet_;

    QLabel* title_ = nullptr;
    QLabel* subtitle_ = nullptr;
    QWidget* profileFields_ = nullptr;
    QLineEdit* name_ = nullptr;
    QLineEdit* legalName_ = nullptr;
    QLineEdit* studio_ = nullptr;
    QLineEdit* telegram_ = nullptr;
    QLineEdit* instagram_ = nullptr;
    QLineEdit* email_ = nullptr;
    QWidget* codeBlock_ = nullptr;
    QLineEdit* code_ = nullptr;
    QPushButton* codeButton_ = nullptr;
    QLabel* codeMessageLabel_ = nullptr;
    QLineEdit* password_ = nullptr;
    QWidget* confirmationBlock_ = nullptr;
    QLineEdit* confirmation_ = nullptr;
    SwitchButton* consent_ = nullptr;
    QLabel* consentLabel_ = nullptr;
    QLabel* message_ = nullptr;
    QPushButton* submit_ = nullptr;
    QPushButton* forgotPassword_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QPushButton* modeSwitch_ = nullptr;
    QPushButton* retry_ = nullptr;
    // What the user can type into or press besides the submit button.
    std::vector<QWidget*> inputs_;
    bool inputsEnabled_ = true;
    // Where the user was when the form stopped taking input; the focus goes back there after.
    QPointer<QWidget> focusBeforePreparing_;
};

} // namespace zd::ui
