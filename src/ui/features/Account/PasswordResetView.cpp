/*
 * Builds the reset sheet and drives it as a small state machine held in sent_, done_, busy_ and
 * message_. submit() picks the step from sent_ and starts the runStep() coroutine, which posts the
 * request and hands its outcome to finishStep(); that changes the flags. updateState() then
 * derives the whole look of the sheet from the flags and the typed text, and fitHeight() adjusts
 * the window to it. A new state therefore needs a flag change followed by updateState(), not
 * direct changes to widgets.
 */
#include "ui/features/Account/PasswordResetView.h"

#include "services/Cloud/CloudAccount.h"
#include "ui/design/DesignSystem.h"
#include "ui/design/InterfaceTheme.h"
#include "ui/design/PrimaryButtonStyle.h"
#include "ui/design/Symbols.h"
#include "ui/features/Account/AccountForm.h"

#include <QCoro/QCoroTask>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <nlohmann/json.hpp>

#include <functional>

namespace zd::ui {

namespace {

constexpr int padding = 32;
constexpr int spacing = 20;

// Worded conditionally: the text confirms that the request was accepted, not that the address has
// an account.
const QString codeSentText = QStringLiteral(
    "Если аккаунт существует, письмо с кодом отправлено. Проверь также папку «Спам». Код действует 10 минут.");

void setTextColor(QWidget* widget, const QColor& color)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    widget->setPalette(palette);
}

// Margins are zeroed so that nested blocks line up with each other; only the sheet's own layout
// gets padding back.
QVBoxLayout* column(QWidget* owner, int gap)
{
    auto* layout = new QVBoxLayout(owner);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(gap);
    return layout;
}

// One step of the reset. `confirming` is the step chosen when the task started; the outcome is
// judged by it, whatever the sheet shows when the reply arrives.
QCoro::Task<> runStep(QPointer<PasswordResetView> view, CloudAccount* account, bool confirming, QString email,
                      QString code, QString password,
                      std::function<void(PasswordResetView*, bool, bool, const QString&)> finish)
{
    // Stays false until the awaited request returns normally, so an exception at any point before
    // that counts as a failure.
    bool succeeded = false;
    QString failure;
    try {
        // The strings are the coroutine's own copies, so edits in the fields while the request
        // runs cannot change it. toStdString() yields UTF-8, the encoding that the JSON library
        // expects in dump().
        const nlohmann::json body = {
            {"email", email.toStdString()}, {"code", code.toStdString()}, {"password", password.toStdString()}};
        const QString path = confirming ? QStringLiteral("/auth/reset/confirm") : QStringLiteral("/auth/reset/request");
        co_await account->request<AcceptedReply>(path, QStringLiteral("POST"), QByteArray::fromStdString(body.dump()));
        succeeded = true;
    } catch (const std::exception& error) {
        failure = describe(error);
    }
    // The sheet may have been destroyed during the wait; the QPointer is then null and the outcome
    // is dropped.
    if (view)
        finish(view, confirming, succeeded, failure);
}

} // namespace

PasswordResetView::PasswordResetView(CloudAccount& account, const QString& email, QWidget* parent)
    : QDialog(parent)
    , account_(account)
{
    setObjectName(QStringLiteral("passwordReset"));
    setWindowTitle(QStringLiteral("Восстановить доступ"));
    // Blocks the parent window only; other windows of the application stay usable.
    setWindowModality(Qt::WindowModal);
    setFixedWidth(sheetWidth);
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Qt::white);
    setPalette(palette);

    auto* layout = column(this, spacing);
    layout->setContentsMargins(padding, padding, padding, padding);

    symbol_ = new SymbolImage(QStringLiteral("lock.rotation"), 36, this);
    symbol_->setObjectName(QStringLiteral("symbol"));
    // Runs once now and again at each theme change. Passing the sheet as the connection's context
    // ends the connection when the sheet is destroyed.
    const auto tint = [this] { symbol_->setColor(InterfaceTheme::shared().accent()); };
    tint();
    connect(&InterfaceTheme::shared(), &InterfaceTheme::nameChanged, this, tint);

    // Created without text; updateState() supplies the title that fits the state.
    title_ = AccountForm::plainLabel({}, QStringLiteral("title"), this);
    title_->setFont(DS::font(22, QFont::Bold));
    setTextColor(title_, DS::ink());

    // The final state.
    doneBlock_ = new QWidget(this);
    doneBlock_->setObjectName(QStringLiteral("doneBlock"));
    QVBoxLayout* doneLayout = column(doneBlock_, spacing);
    doneLayout->addWidget(AccountForm::plainLabel(
        QStringLiteral("Теперь войди с новым паролем. Предыдущие сессии завершены."), QStringLiteral("doneText"),
        doneBlock_));
    backToSignIn_ = new QPushButton(QStringLiteral("Ко входу"), doneBlock_);
    backToSignIn_->setObjectName(QStringLiteral("backToSignIn"));
    PrimaryButtonStyle::apply(backToSignIn_);
    connect(backToSignIn_, &QPushButton::clicked, this, &QDialog::accept);
    doneLayout->addWidget(backToSignIn_, 0, Qt::AlignLeft);

    // The two steps.
    formBlock_ = new QWidget(this);
    formBlock_->setObjectName(QStringLiteral("formBlock"));
    QVBoxLayout* formLayout = column(formBlock_, spacing);
    QLabel* intro = AccountForm::plainLabel(QStringLiteral("Укажи почту аккаунта — на неё придёт код для смены пароля."),
                                            QStringLiteral("intro"), formBlock_);
    setTextColor(intro, DS::secondaryText());
    email_ = AccountForm::textField(QStringLiteral("Email"), QStringLiteral("email"), formBlock_);
    // Set before textChanged is connected further down: updateState() would otherwise run while
    // most of its widgets are still null.
    email_->setText(email);

    // One container for the three second-step fields, so they are shown and hidden together.
    codeFields_ = new QWidget(formBlock_);
    codeFields_->setObjectName(QStringLiteral("codeFields"));
    QVBoxLayout* codeLayout = column(codeFields_, spacing);
    code_ = AccountForm::textField(QStringLiteral("Код из 6 цифр"), QStringLiteral("code"), codeFields_);
    password_ = AccountForm::textField(QStringLiteral("Новый пароль · от 10 символов"), QStringLiteral("password"),
                                       codeFields_, true);
    confirmation_ = AccountForm::textField(QStringLiteral("Повтори пароль"), QStringLiteral("confirmation"),
                                           codeFields_, true);
    for (QLineEdit* field : {code_, password_, confirmation_})
        codeLayout->addWidget(field);

    messageLabel_ = AccountForm::plainLabel({}, QStringLiteral("message"), formBlock_, true);
    messageLabel_->setFont(DS::calloutFont());
    setTextColor(messageLabel_, DS::secondaryText());

    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(10);
    auto* cancel = new QPushButton(QStringLiteral("Отмена"), formBlock_);
    cancel->setObjectName(QStringLiteral("cancel"));
    // Stays enabled while a request runs, so the user can leave without waiting for the reply.
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    progress_ = new QProgressBar(formBlock_);
    progress_->setObjectName(QStringLiteral("progress"));
    // An empty range makes Qt show an endless busy indicator instead of a percentage.
    progress_->setRange(0, 0);
    progress_->setTextVisible(false);
    progress_->setFixedSize(48, 6);
    mainButton_ = new QPushButton(formBlock_);
    mainButton_->setObjectName(QStringLiteral("mainButton"));
    PrimaryButtonStyle::apply(mainButton_);
    connect(mainButton_, &QPushButton::clicked, this, &PasswordResetView::submit);
    buttons->addWidget(cancel);
    buttons->addStretch(1);
    buttons->addWidget(progress_);
    buttons->addWidget(mainButton_);

    changeEmail_ = new QPushButton(QStringLiteral("Изменить почту или отправить новый код"), formBlock_);
    changeEmail_->setObjectName(QStringLiteral("changeEmail"));
    changeEmail_->setFont(DS::captionFont());
    AccountForm::makePlain(changeEmail_);
    connect(changeEmail_, &QPushButton::clicked, this, &PasswordResetView::changeEmail);

    formLayout->addWidget(intro);
    formLayout->addWidget(email_);
    formLayout->addWidget(codeFields_);
    formLayout->addWidget(messageLabel_);
    formLayout->addLayout(buttons);
    formLayout->addWidget(changeEmail_, 0, Qt::AlignLeft);

    layout->addWidget(symbol_, 0, Qt::AlignLeft);
    layout->addWidget(title_);
    layout->addWidget(doneBlock_);
    layout->addWidget(formBlock_);

    // textChanged also fires for clear() called from code, so finishStep() and changeEmail() enter
    // updateState() halfway through their work. It has to cope with flags that are only partly
    // updated.
    for (QLineEdit* field : {email_, code_, password_, confirmation_})
        connect(field, &QLineEdit::textChanged, this, &PasswordResetView::updateState);
    // Return in a field must not press whichever button a dialog would pick (it could be "Отмена"):
    // it presses the state's own button (see updateState), and only while that can be pressed.
    for (QPushButton* button : findChildren<QPushButton*>())
        button->setAutoDefault(false);
    // The first call fills in the title, the button text and the visibility. It must stay last,
    // since it uses every widget created above.
    updateState();
}

// Decides both whether the main button is enabled and whether submit() goes ahead, so the two
// cannot disagree.
bool PasswordResetView::canSubmit() const
{
    // Holds for both steps: one request at a time, and an address that is merely non-empty; its
    // form is not checked here.
    if (busy_ || email_->text().isEmpty())
        return false;
    if (!sent_)
        return true;
    // Nothing is trimmed. With matching passwords of sufficient length, the code "12345" keeps the
    // button disabled and "123456" enables it.
    return AccountForm::userPerceivedLength(code_->text()) == codeLength
        && AccountForm::userPerceivedLength(password_->text()) >= AccountForm::minimumPasswordLength
        && confirmation_->text() == password_->text();
}

void PasswordResetView::submit()
{
    // The method is public, so it checks for itself and does not rely on the button being
    // disabled.
    if (!canSubmit())
        return;
    // Must precede updateState(), which disables the button because busy_ is set; Qt moves the
    // focus away from a widget that becomes disabled.
    AccountForm::keepFocusBefore(mainButton_);
    busy_ = true;
    updateState();
    // Fixed before the request starts, because changeEmail() can reset sent_ while the reply is
    // awaited.
    const bool confirming = sent_;
    // The code request carries the same keys with nothing in them: a half-typed new password has
    // no business travelling with it.
    runStep(this, &account_, confirming, email_->text(), confirming ? code_->text() : QString(),
            confirming ? password_->text() : QString(),
            [](PasswordResetView* view, bool step, bool succeeded, const QString& failure) {
                view->finishStep(step, succeeded, failure);
            });
}

void PasswordResetView::finishStep(bool confirming, bool succeeded, const QString& failure)
{
    if (!succeeded) {
        // No step flag changes on failure, so the same step can be tried again with what was
        // typed.
        message_ = failure;
    } else if (confirming) {
        // Set before the fields are cleared, so the updates those clears trigger already show the
        // final block.
        done_ = true;
        password_->clear();
        confirmation_->clear();
    } else {
        sent_ = true;
        message_ = codeSentText;
    }
    // Reached on success and failure alike; if it stayed set, canSubmit() would refuse every later
    // attempt.
    busy_ = false;
    updateState();
    // The e-mail field just went read-only; the user goes on with the code.
    if (!confirming && succeeded)
        code_->setFocus(Qt::OtherFocusReason);
}

void PasswordResetView::changeEmail()
{
    // Goes first because clearing the code triggers updateState(), which should already see the
    // first step. busy_ is left alone: a running request keeps the main button disabled until its
    // reply.
    sent_ = false;
    code_->clear();
    message_.clear();
    updateState();
}

// Can be called at any time and repeatedly, as it is on each keystroke: it only reads the flags
// and the fields and changes neither.
void PasswordResetView::updateState()
{
    symbol_->setSymbolName(done_ ? QStringLiteral("checkmark.shield.fill") : QStringLiteral("lock.rotation"));
    title_->setText(done_ ? QStringLiteral("Пароль обновлён") : QStringLiteral("Восстановить доступ"));
    doneBlock_->setVisible(done_);
    formBlock_->setVisible(!done_);

    // The confirmation sends this address again along with the code, so it is locked once a code
    // has been requested for it. changeEmail() unlocks it.
    email_->setEnabled(!sent_);
    codeFields_->setVisible(sent_);
    if (messageLabel_->text() != message_)
        messageLabel_->setText(message_);
    // Hidden when empty, so that it does not take up a row and its spacing in the form.
    messageLabel_->setVisible(!message_.isEmpty());
    progress_->setVisible(busy_);
    mainButton_->setText(sent_ ? QStringLiteral("Обновить пароль") : QStringLiteral("Получить код"));
    mainButton_->setEnabled(canSubmit());
    changeEmail_->setVisible(sent_);
    // A dialog has one default button; the state decides which.
    (done_ ? backToSignIn_ : mainButton_)->setDefault(true);
    // Comes last, because the height is computed from the visibility and texts set above.
    fitHeight();
}

void PasswordResetView::fitHeight()
{
    // The width is fixed; the height follows the elements the current state shows. The inner
    // blocks would take in a new message or newly shown fields only on the next pass of the event
    // loop, and the sheet would keep its old height until the next keystroke made it jump: bring
    // them up to date first, innermost first.
    for (QWidget* block : {codeFields_, formBlock_, doneBlock_}) {
        // Drops the cached size hints. codeFields_ lies inside formBlock_, whose hint is computed
        // from it.
        block->layout()->invalidate();
        block->updateGeometry();
    }
    layout()->invalidate();
    // Wrapped labels need more height the narrower they are, so the height is asked for at the
    // sheet's fixed width; the plain hint serves when no item depends on width.
    const int wanted = hasHeightForWidth() ? heightForWidth(sheetWidth) : sizeHint().height();
    // Never below the layout's minimum, which would squeeze the contents. With the width fixed
    // too, the user cannot resize the sheet.
    setFixedHeight(qMax(wanted, minimumSizeHint().height()));
}

} // namespace zd::ui
