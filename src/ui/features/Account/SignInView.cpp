/*
 * Builds a sign-in and registration form beside an artwork column and keeps it in step with a
 * CloudAccount. Field edits and account signals lead to updateState, which derives texts,
 * visibility and enabled states from the fields, a few flags and the account, so handlers need not
 * adjust those one by one. The code request and the sign-in run as coroutines that go on after the
 * button handler has returned and report to finishCodeRequest and finishSubmit if the view still
 * exists. The whole form has to be built before the first updateState, because that method touches
 * controls from every block.
 */
#include "ui/features/Account/SignInView.h"

#include "services/Cloud/CloudAccount.h"
#include "ui/design/DesignSystem.h"
#include "ui/features/Account/AccountForm.h"
#include "ui/features/Account/PasswordResetView.h"
#include "ui/features/Account/SignInArtwork.h"
#include "ui/features/Account/SwitchButton.h"

#include <QCoro/QCoroTask>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include <nlohmann/json.hpp>

namespace zd::ui {

namespace {

constexpr int formPadding = 40;
constexpr int formSpacing = 16;
constexpr int codeButtonPadding = 16;

// updateState picks one of these captions and buildCodeBlock measures all three, so a further
// caption has to be added in both places.
const struct {
    QString request = QStringLiteral("Получить код");
    QString sending = QStringLiteral("Отправляем…");
    QString again = QStringLiteral("Отправить снова");
} codeLabels {};

const QString codeSentText = QStringLiteral("Проверь почту, включая папку Спам. Код действует 10 минут.");
const QString consentText = QStringLiteral(
    "Я согласен с хранением профиля, лидов, комментариев и задач на сервере. Администраторы видят эти "
    "данные; после 30 дней без активности мои лиды отмечаются как неактивные. Аудиофайлы остаются на устройстве.");

// Works on a copy of the widget's palette, so its other colours stay. Both roles are set because a
// widget may draw its text with either one.
void setTextColor(QWidget* widget, const QColor& color)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    widget->setPalette(palette);
}

void setTextIfChanged(QLabel* label, const QString& text)
{
    // Setting the same text again would drop the user's selection in a selectable label.
    if (label->text() != text)
        label->setText(text);
}

// The layout is installed on owner, which then owns it. Margins are zero because the blocks sit
// inside the form, whose own padding already insets them; extra margins would put their fields out
// of line with the others.
QVBoxLayout* column(QWidget* owner)
{
    auto* layout = new QVBoxLayout(owner);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(formSpacing);
    return layout;
}

// The buttons' tasks may outlive the screen (the gate replaces it once the account's store is
// ready); they hand their outcome only to a screen that still exists.
QCoro::Task<> runCodeRequest(QPointer<SignInView> view, CloudAccount* account, QString email,
                             std::function<void(SignInView*, const QString&, bool, const QString&)> finish)
{
    // Everything used after the suspension lives by value in the coroutine's frame. A reference to
    // the caller's temporary e-mail string would dangle once requestCode has returned.
    bool sent = false;
    QString outcome;
    // A failure turns into text here instead of leaving the coroutine, so finish runs on both
    // paths and the button does not stay in its sending state.
    try {
        const nlohmann::json body = {{"email", email.toStdString()}};
        co_await account->request<AcceptedReply>(QStringLiteral("/auth/registration-code"), QStringLiteral("POST"),
                                                 QByteArray::fromStdString(body.dump()));
        sent = true;
        outcome = codeSentText;
    } catch (const std::exception& error) {
        outcome = describe(error);
    }
    if (view)
        finish(view, email, sent, outcome);
}

// Passes no result on: finishSubmit reads from the account whether a session is now held.
QCoro::Task<> runSignIn(QPointer<SignInView> view, CloudAccount* account, CloudAccount::SignInForm form,
                        std::function<void(SignInView*)> finish)
{
    co_await account->authenticate(std::move(form));
    if (view)
        finish(view);
}

} // namespace

SignInView::SignInView(CloudAccount& account, QWidget* parent)
    : QWidget(parent)
    , account_(account)
{
    setObjectName(QStringLiteral("signInView"));
    setMinimumSize(minimumScreenWidth, minimumScreenHeight);
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Qt::white);
    setPalette(palette);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(new SignInArtwork(this));

    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("signInScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Tab goes from control to control; the area itself scrolls to the focused one.
    scroll->setFocusPolicy(Qt::NoFocus);
    auto* page = new QWidget(scroll);
    page->setAutoFillBackground(true);
    page->setPalette(palette);
    auto* pageRow = new QHBoxLayout(page);
    pageRow->setContentsMargins(0, 0, 0, 0);
    // The form takes the width up to its maximum, whatever the mode shows; the rest is shared
    // evenly on both sides.
    pageRow->addStretch(1);
    // The weight of 1000 against 1 + 1 lets the form reach its maximum before the stretches get
    // any real share. With 580 pixels available, the form's share would be about 578, is capped at
    // 520, and the remaining 60 become 30 on each side.
    pageRow->addWidget(buildForm(), 1000, Qt::AlignTop);
    pageRow->addStretch(1);
    scroll->setWidget(page);
    row->addWidget(scroll, 1);

    // The loop needs these signals to share one member pointer type. They are connected after
    // buildForm, so accountChanged cannot run while control pointers are still null; the direct
    // call below then sets the first state.
    for (auto signal : {&CloudAccount::busyChanged, &CloudAccount::preparingChanged, &CloudAccount::messageChanged,
                        &CloudAccount::userChanged, &CloudAccount::containerChanged})
        connect(&account_, signal, this, &SignInView::accountChanged);
    accountChanged();
}

QWidget* SignInView::buildForm()
{
    // The view is only the first parent: adding the form to the page's layout moves it to the page
    // inside the scroll area.
    auto* form = new QWidget(this);
    form->setObjectName(QStringLiteral("signInForm"));
    form->setMaximumWidth(formMaximumWidth);
    form->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* layout = new QVBoxLayout(form);
    layout->setContentsMargins(formPadding, formPadding, formPadding, formPadding);
    layout->setSpacing(formSpacing);

    title_ = AccountForm::plainLabel({}, QStringLiteral("title"), form);
    title_->setFont(DS::font(26, QFont::Bold));
    setTextColor(title_, DS::ink());
    subtitle_ = AccountForm::plainLabel({}, QStringLiteral("subtitle"), form);
    subtitle_->setFont(DS::font(13));
    setTextColor(subtitle_, DS::secondaryText());

    email_ = AccountForm::textField(QStringLiteral("Email"), QStringLiteral("email"), form);
    email_->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase);
    connect(email_, &QLineEdit::textChanged, this, &SignInView::emailEdited);

    password_ = AccountForm::textField(QStringLiteral("Пароль — минимум 10 символов"), QStringLiteral("password"), form,
                                       true);

    message_ = AccountForm::plainLabel({}, QStringLiteral("message"), form, true);
    setTextColor(message_, QColor(224, 112, 0));

    submit_ = new QPushButton(form);
    submit_->setObjectName(QStringLiteral("submit"));
    AccountForm::makeProminent(submit_);
    connect(submit_, &QPushButton::clicked, this, &SignInView::submit);

    forgotPassword_ = new QPushButton(QStringLiteral("Забыли пароль?"), form);
    forgotPassword_->setObjectName(QStringLiteral("forgotPassword"));
    AccountForm::makeAccentLink(forgotPassword_);
    connect(forgotPassword_, &QPushButton::clicked, this, &SignInView::openPasswordReset);

    progress_ = new QProgressBar(form);
    progress_->setObjectName(QStringLiteral("progress"));
    // An empty range turns the bar into a busy indicator, as no percentage is known.
    progress_->setRange(0, 0);
    progress_->setTextVisible(false);
    progress_->setFixedSize(160, 6);

    modeSwitch_ = new QPushButton(form);
    modeSwitch_->setObjectName(QStringLiteral("modeSwitch"));
    AccountForm::makePlain(modeSwitch_);
    connect(modeSwitch_, &QPushButton::clicked, this, &SignInView::switchMode);

    retry_ = new QPushButton(QStringLiteral("Повторить подключение"), form);
    retry_->setObjectName(QStringLiteral("retry"));
    connect(retry_, &QPushButton::clicked, this, &SignInView::retryRestore);

    QLabel* footer = AccountForm::plainLabel(
        QStringLiteral("Вход запоминается в системной связке ключей. Повторно вводить пароль при каждом запуске не нужно."),
        QStringLiteral("footer"), form);
    footer->setFont(DS::captionFont());
    setTextColor(footer, DS::secondaryText());

    layout->addWidget(title_);
    layout->addWidget(subtitle_);
    layout->addWidget(buildProfileFields(form));
    layout->addWidget(email_);
    layout->addWidget(buildCodeBlock(form));
    layout->addWidget(password_);
    layout->addWidget(buildConfirmationBlock(form));
    layout->addWidget(message_);
    layout->addWidget(submit_, 0, Qt::AlignLeft);
    layout->addWidget(forgotPassword_, 0, Qt::AlignLeft);
    layout->addWidget(progress_, 0, Qt::AlignLeft);
    layout->addWidget(modeSwitch_, 0, Qt::AlignLeft);
    layout->addWidget(retry_, 0, Qt::AlignLeft);
    layout->addWidget(footer);

    // The fields are made out of their visual order; Tab follows what the user sees.
    AccountForm::chainFocus({name_, legalName_, studio_, telegram_, instagram_, email_, code_, codeButton_, password_,
                             confirmation_, consent_, message_, submit_, forgotPassword_, modeSwitch_, retry_});
    // findChildren searches recursively, so this has to run after the three blocks are built to
    // reach the fields inside them.
    for (QLineEdit* field : form->findChildren<QLineEdit*>())
        connect(field, &QLineEdit::returnPressed, this, &SignInView::submitFromKeyboard);
    // The code button is left out, like the submit button, because updateState enables both by
    // further conditions; listing them here would let setInputsEnabled switch them on regardless.
    inputs_ = {name_, legalName_, studio_, telegram_, instagram_, email_, code_, password_, confirmation_, consent_,
               consentLabel_, forgotPassword_, modeSwitch_, retry_};
    return form;
}

QWidget* SignInView::buildProfileFields(QWidget* parent)
{
    profileFields_ = new QWidget(parent);
    profileFields_->setObjectName(QStringLiteral("profileFields"));
    QVBoxLayout* layout = column(profileFields_);
    name_ = AccountForm::textField(QStringLiteral("Ник / имя *"), QStringLiteral("name"), profileFields_);
    legalName_ = AccountForm::textField(QStringLiteral("Настоящее имя"), QStringLiteral("legalName"), profileFields_);
    studio_ = AccountForm::textField(QStringLiteral("Студия / Label"), QStringLiteral("studio"), profileFields_);
    telegram_ = AccountForm::textField(QStringLiteral("Telegram"), QStringLiteral("telegram"), profileFields_);
    instagram_ = AccountForm::textField(QStringLiteral("Instagram"), QStringLiteral("instagram"), profileFields_);
    // Of these fields only name_ counts in canSubmit; the others may stay empty.
    for (QLineEdit* field : {name_, legalName_, studio_, telegram_, instagram_}) {
        layout->addWidget(field);
        connect(field, &QLineEdit::textChanged, this, &SignInView::updateState);
    }
    return profileFields_;
}

QWidget* SignInView::buildCodeBlock(QWidget* parent)
{
    codeBlock_ = new QWidget(parent);
    codeBlock_->setObjectName(QStringLiteral("codeBlock"));
    QVBoxLayout* layout = column(codeBlock_);
    // Replaces the 16 set by column(), keeping the message close to the code row.
    layout->setSpacing(6);
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    code_ = AccountForm::textField(QStringLiteral("Код из письма"), QStringLiteral("verificationCode"), codeBlock_);
    code_->setInputMethodHints(Qt::ImhDigitsOnly | Qt::ImhSensitiveData);
    connect(code_, &QLineEdit::textChanged, this, &SignInView::updateState);
    codeButton_ = new QPushButton(codeBlock_);
    codeButton_->setObjectName(QStringLiteral("codeButton"));
    codeButton_->setMinimumHeight(30);
    // Room around the longest of its labels, so no label touches the edges and the row keeps its
    // width when the label changes.
    int widestLabel = 0;
    for (const QString& label : {codeLabels.request, codeLabels.sending, codeLabels.again})
        widestLabel = qMax(widestLabel, codeButton_->fontMetrics().horizontalAdvance(label));
    // The padding counts once for each side: a widest label of 110 pixels gives a minimum width of
    // 110 + 2 * 16 = 142.
    codeButton_->setMinimumWidth(widestLabel + 2 * codeButtonPadding);
    connect(codeButton_, &QPushButton::clicked, this, &SignInView::requestCode);
    row->addWidget(code_, 1);
    row->addWidget(codeButton_);
    layout->addLayout(row);
    codeMessageLabel_ = AccountForm::plainLabel({}, QStringLiteral("codeMessage"), codeBlock_);
    codeMessageLabel_->setFont(DS::captionFont());
    setTextColor(codeMessageLabel_, DS::secondaryText());
    layout->addWidget(codeMessageLabel_);
    return codeBlock_;
}

QWidget* SignInView::buildConfirmationBlock(QWidget* parent)
{
    confirmationBlock_ = new QWidget(parent);
    confirmationBlock_->setObjectName(QStringLiteral("confirmationBlock"));
    QVBoxLayout* layout = column(confirmationBlock_);
    confirmation_ = AccountForm::textField(QStringLiteral("Повтори пароль"), QStringLiteral("confirmation"),
                                           confirmationBlock_, true);
    layout->addWidget(confirmation_);

    auto* consentRow = new QHBoxLayout;
    consentRow->setContentsMargins(0, 0, 0, 0);
    consentRow->setSpacing(12);
    consentLabel_ = AccountForm::plainLabel(consentText, QStringLiteral("consentLabel"), confirmationBlock_);
    consentLabel_->setFont(DS::captionFont());
    consentLabel_->installEventFilter(this);
    consent_ = new SwitchButton(confirmationBlock_);
    consent_->setObjectName(QStringLiteral("consent"));
    consent_->setAccessibleName(consentText);
    consentRow->addWidget(consentLabel_, 1);
    consentRow->addWidget(consent_, 0, Qt::AlignTop);
    layout->addLayout(consentRow);

    // password_ belongs to buildForm and must exist before this block is built. Editing it can
    // break or restore the match with the confirmation, so both fields trigger the same update.
    connect(password_, &QLineEdit::textChanged, this, &SignInView::updateState);
    connect(confirmation_, &QLineEdit::textChanged, this, &SignInView::updateState);
    connect(consent_, &SwitchButton::toggled, this, &SignInView::updateState);
    return confirmationBlock_;
}

bool SignInView::eventFilter(QObject* watched, QEvent* event)
{
    // The consent's text switches it too, like the label of a switch.
    if (watched == consentLabel_ && event->type() == QEvent::MouseButtonRelease
        && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton && consent_->isEnabled()) {
        // toggle() emits toggled, which runs updateState, so a click on the text affects the
        // submit button just as a click on the switch does. The isEnabled test above is needed
        // because toggle() would also change a disabled switch.
        consent_->toggle();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

bool SignInView::formTakesInput() const
{
    return !account_.preparing();
}

// Login needs only a non-empty e-mail and password, so an existing short password is not refused
// here. Registration also asks for a name, the minimum length, an exact match and consent: a long
// enough password with a differing confirmation passes in login mode but fails in registration.
bool SignInView::canSubmit() const
{
    if (account_.busy() || !formTakesInput() || email_->text().isEmpty() || password_->text().isEmpty())
        return false;
    if (!registering_)
        return true;
    return !name_->text().isEmpty()
        && AccountForm::userPerceivedLength(password_->text()) >= AccountForm::minimumPasswordLength
        && confirmation_->text() == password_->text() && consent_->isChecked();
}

void SignInView::emailEdited()
{
    // A code belongs to the address it was sent to.
    codeSent_ = false;
    code_->clear();
    // Clearing a filled code field already runs updateState through textChanged, but clearing an
    // empty one emits nothing, so the call is needed here too.
    updateState();
}

void SignInView::accountChanged()
{
    updateState();
    // The zero timer fires when control is back in the event loop. With the view as its context,
    // the call is dropped if the view is destroyed first.
    QTimer::singleShot(0, this, &SignInView::updateState);
}

// Recomputes everything from current values and keeps no history, so it may be called at any time
// after construction and any number of times in a row.
void SignInView::updateState()
{
    title_->setText(registering_ ? QStringLiteral("Создать аккаунт") : QStringLiteral("С возвращением"));
    subtitle_->setText(registering_ ? QStringLiteral("Заполни профиль и подтверди почту кодом из письма.")
                                    : QStringLiteral("Войди, чтобы загрузить свои лиды и задачи."));
    profileFields_->setVisible(registering_);
    codeBlock_->setVisible(registering_);
    confirmationBlock_->setVisible(registering_);

    // Comes after the visibility changes because restoring the focus asks whether the remembered
    // field is visible in the current mode.
    setInputsEnabled(formTakesInput());
    // Sending outranks sent. During a second request both flags are true and the sending caption
    // shows; if that request fails, codeSent_ is still true and the caption returns to "Отправить
    // снова".
    codeButton_->setText(sendingCode_ ? codeLabels.sending : codeSent_ ? codeLabels.again : codeLabels.request);
    codeButton_->setEnabled(formTakesInput() && !sendingCode_ && !email_->text().isEmpty());
    codeMessageLabel_->setText(codeMessage_);
    codeMessageLabel_->setVisible(!codeMessage_.isEmpty());

    setTextIfChanged(message_, account_.message());
    message_->setVisible(!account_.message().isEmpty());

    submit_->setText(registering_ ? QStringLiteral("Создать аккаунт") : QStringLiteral("Войти"));
    submit_->setEnabled(canSubmit());
    forgotPassword_->setVisible(!registering_);
    // The two states differ for the fields: busy alone leaves them editable and only blocks
    // submitting, while preparing disables them as well.
    progress_->setVisible(account_.busy() || account_.preparing());
    modeSwitch_->setText(registering_ ? QStringLiteral("Уже есть аккаунт? Войти")
                                      : QStringLiteral("Нет аккаунта? Зарегистрироваться"));
    retry_->setVisible(account_.token().has_value());
}

void SignInView::setInputsEnabled(bool enabled)
{
    // updateState comes here many times while the form is disabled. Without this return, a later
    // pass would overwrite the remembered focus with whatever holds it after the fields were
    // disabled.
    if (enabled == inputsEnabled_)
        return;
    inputsEnabled_ = enabled;
    if (!enabled) {
        // Read before the loop below, since disabling a focused widget makes Qt move the focus
        // away. isAncestorOf is false for the view itself, so only a control inside it is
        // remembered.
        QWidget* focused = focusWidget();
        focusBeforePreparing_ = focused && isAncestorOf(focused) ? focused : nullptr;
    }
    for (QWidget* input : inputs_)
        input->setEnabled(enabled);
    if (!enabled)
        return;
    // A field disabled under the cursor lost the focus; it comes back where the user left it.
    if (focusBeforePreparing_ && focusBeforePreparing_->isEnabled() && focusBeforePreparing_->isVisible())
        focusBeforePreparing_->setFocus(Qt::OtherFocusReason);
    // Forgotten even when the focus was not restored, so that an old field cannot be used after a
    // later disabling.
    focusBeforePreparing_.clear();
}

// Typed text stays in the fields, including those being hidden, so e-mail and password carry over
// between the modes. The account's message refers to an earlier attempt and is cleared.
void SignInView::switchMode()
{
    registering_ = !registering_;
    updateState();
    account_.clearMessage();
}

void SignInView::submitFromKeyboard()
{
    // Return presses the submit button, and only while it can be pressed.
    if (submit_->isEnabled())
        submit_->click();
}

void SignInView::requestCode()
{
    // The method is public and can be called without the button, so the button's disabled state
    // alone would not stop a second request during the first.
    if (sendingCode_ || email_->text().isEmpty())
        return;
    // Has to precede updateState, which disables the button and would make Qt move the focus on if
    // the button held it.
    AccountForm::keepFocusBefore(codeButton_);
    // Set before the coroutine starts because a QCoro task runs at once, up to its first
    // suspension, inside the call. Set afterwards, the flag could overwrite the reset done by a
    // request that had already finished.
    sendingCode_ = true;
    updateState();
    runCodeRequest(this, &account_, email_->text(),
                   [](SignInView* view, const QString& email, bool sent, const QString& outcome) {
                       view->finishCodeRequest(email, sent, outcome);
                   });
}

// email is the address as it was when the request began. If the request was for A and the field
// now holds B, the message is shown but codeSent_ stays false and the button still offers a first
// request. A failed request leaves codeSent_ as it was.
void SignInView::finishCodeRequest(const QString& email, bool sent, const QString& outcome)
{
    // A code sent to an address edited away meanwhile is not a code for the address shown.
    if (sent && email == email_->text())
        codeSent_ = true;
    codeMessage_ = outcome;
    sendingCode_ = false;
    updateState();
}

// Repeats the button's condition because callers can reach this method directly.
void SignInView::submit()
{
    if (!canSubmit())
        return;
    CloudAccount::SignInForm form;
    form.registration = registering_;
    form.email = email_->text();
    form.password = password_->text();
    // The profile, consent and code are copied in both modes, even from hidden fields;
    // form.registration tells which kind of request this is.
    form.name = name_->text();
    form.legalName = legalName_->text();
    form.studio = studio_->text();
    form.telegram = telegram_->text();
    form.instagram = instagram_->text();
    form.acceptedDataPolicy = consent_->isChecked();
    form.verificationCode = code_->text();
    // Goes before the sign-in starts, because a busy account makes updateState disable the submit
    // button.
    AccountForm::keepFocusBefore(submit_);
    runSignIn(this, &account_, std::move(form), [](SignInView* view) { view->finishSubmit(); });
}

void SignInView::finishSubmit()
{
    // With a session held, the typed password has done its work; without one it stays for
    // another try.
    if (account_.token()) {
        // An empty password also makes canSubmit false, so the same form cannot be sent again
        // until a password is typed.
        password_->clear();
        confirmation_->clear();
    }
    // Needed on the path that clears nothing, where no textChanged triggers an update. It also
    // lets the retry button follow the token.
    updateState();
}

// Allows one sheet at a time. resetSheet_ is a QPointer and becomes null when the sheet is
// deleted, which makes the next opening possible.
void SignInView::openPasswordReset()
{
    if (resetSheet_)
        return;
    resetSheet_ = new PasswordResetView(account_, email_->text(), this);
    // Deletion waits for the event loop, so the sheet is still valid while other handlers of
    // finished run.
    connect(resetSheet_, &QDialog::finished, resetSheet_, &QObject::deleteLater);
    // open() returns at once, unlike exec(), so the sheet has to live on the heap beyond this
    // method.
    resetSheet_->open();
}

// The account goes in as a parameter, not a capture: parameters are copied into the coroutine's
// frame, while captures live in the lambda object, which is gone at the end of the statement even
// if the coroutine is still suspended.
void SignInView::retryRestore()
{
    // Does nothing while a restore or a sign-in runs: the restore returns at once then.
    [](CloudAccount* account) -> QCoro::Task<> { co_await account->restore(); }(&account_);
}

} // namespace zd::ui
