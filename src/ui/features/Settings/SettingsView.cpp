/*
 * Builds the settings screen as a scrolling form that is the root page of a navigation stack, and
 * keeps it in step with two sources. Four account signals lead to showAccount, which reads the
 * account state again and refills the conflict section and two status lines. The shared settings
 * store feeds the currency box, and a choice in the box is written back to the store. The
 * constructor has to build the form before it connects anything, because the handlers use widget
 * pointers that the section builders fill. The profile deletion question stands apart from the
 * form, with at most one open at a time.
 */
#include "ui/features/Settings/SettingsView.h"

#include "core/ProducerProfile.h"
#include "platform/Settings.h"
#include "services/Cloud/CloudAccount.h"
#include "services/Settings/AppPreferences.h"
#include "ui/design/DesignSystem.h"
#include "ui/features/Settings/ThemePicker.h"

#include "ui/design/NavigationStack.h"
#include "ui/features/CRM/CRMDisplaySettingsView.h"

#include <QComboBox>
#include <QCoro/QCoroTask>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace zd::ui {

namespace {

// Plain text format shows account messages literally, so a character such as "<" in them is never
// taken for markup.
QLabel* secondaryText(const QString& text, QWidget* parent, const QString& name = {})
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setObjectName(name);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, DS::secondaryText());
    label->setPalette(palette);
    return label;
}

QPushButton* destructiveButton(const QString& text, QWidget* parent, const QString& name)
{
    auto* button = new QPushButton(text, parent);
    button->setObjectName(name);
    button->setFlat(true);
    QPalette palette = button->palette();
    palette.setColor(QPalette::ButtonText, QColor(255, 59, 48));
    button->setPalette(palette);
    return button;
}

} // namespace

SettingsView::SettingsView(CloudAccount& account, QWidget* parent)
    : QWidget(parent)
    , account_(account)
{
    setObjectName(QStringLiteral("settingsView"));
    setWindowTitle(QStringLiteral("Настройки"));
    form_ = buildForm();
    form_->setWindowTitle(windowTitle());
    // Pushed pages leave through the stack's back control or their own buttons (NavigationStack::dismiss).
    stack_ = new NavigationStack(form_, this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(stack_);
    // All four signals share one slot that reads everything again, so the order in which they
    // arrive does not matter.
    connect(&account_, &CloudAccount::conflictChanged, this, &SettingsView::showAccount);
    connect(&account_, &CloudAccount::messageChanged, this, &SettingsView::showAccount);
    connect(&account_, &CloudAccount::syncMessageChanged, this, &SettingsView::showAccount);
    connect(&account_, &CloudAccount::syncOutcomeChanged, this, &SettingsView::showAccount);
    // Follows a currency changed outside the box. A stored code that is not in the list makes
    // findText return -1, which leaves the box with nothing selected.
    connect(&Settings::shared(), &Settings::changed, this, [this](const QString& key) {
        if (key == QLatin1String(AppPreferences::currencyKey.name))
            currency_->setCurrentIndex(currency_->findText(Settings::shared().get(AppPreferences::currencyKey)));
    });
    // The signals tell only of later changes, so the state the account already has must be read
    // once here.
    showAccount();
}

QWidget* SettingsView::buildForm()
{
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("settingsForm"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget(scroll);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(18);
    column->addWidget(buildApplicationSection(content));
    // The section is built even without a conflict; showAccount only shows or hides it, so
    // conflict_ must be set before the first call.
    conflict_ = buildConflictSection(content);
    column->addWidget(conflict_);
    column->addWidget(buildSecuritySection(content));
    column->addStretch(1);
    scroll->setWidget(content);
    return scroll;
}

QGroupBox* SettingsView::buildApplicationSection(QWidget* parent)
{
    auto* section = new QGroupBox(QStringLiteral("Приложение"), parent);
    section->setObjectName(QStringLiteral("applicationSection"));
    auto* column = new QVBoxLayout(section);

    auto* crm = new QPushButton(QStringLiteral("Type и отображение CRM"), section);
    crm->setObjectName(QStringLiteral("crmDisplaySettingsLink"));
    crm->setFlat(true);
    crm->setStyleSheet(QStringLiteral("text-align: left;"));
    connect(crm, &QPushButton::clicked, this, &SettingsView::openCRMDisplaySettings);
    column->addWidget(crm);

    auto* currencyRow = new QFormLayout;
    currency_ = new QComboBox(section);
    currency_->setObjectName(QStringLiteral("currency"));
    currency_->addItems(AppPreferences::currencyCodes());
    currency_->setCurrentIndex(currency_->findText(Settings::shared().get(AppPreferences::currencyKey)));
    // activated fires for a choice by the user, not for setCurrentIndex, so the settings handler
    // in the constructor can move the box without causing another write. The code's text is stored
    // rather than its position, so the list may be reordered.
    connect(currency_, &QComboBox::activated, this, [this](int index) {
        Settings::shared().set(AppPreferences::currencyKey, currency_->itemText(index));
    });
    currencyRow->addRow(QStringLiteral("Основная валюта"), currency_);
    column->addLayout(currencyRow);

    column->addWidget(new ThemePicker(section));
    return section;
}

QGroupBox* SettingsView::buildConflictSection(QWidget* parent)
{
    auto* section = new QGroupBox(QStringLiteral("Изменения на другом устройстве"), parent);
    section->setObjectName(QStringLiteral("conflictSection"));
    auto* column = new QVBoxLayout(section);
    column->addWidget(secondaryText(QStringLiteral("На этом устройстве и в аккаунте есть разные изменения. Текущие данные будут "
                                                   "сохранены в резервной копии перед загрузкой версии из аккаунта."),
                                    section));
    auto* resolve = new QPushButton(QStringLiteral("Загрузить данные из аккаунта"), section);
    resolve->setObjectName(QStringLiteral("resolveConflict"));
    // The client decides what a second press does; its result shows as the section going away.
    connect(resolve, &QPushButton::clicked, this, [this] {
        // The account goes in as a parameter, not a capture: parameters are copied into the
        // coroutine's frame, while captures would die with the temporary lambda at the first
        // suspension. The call does not touch the view, so it can finish after the screen is gone,
        // but the account has to outlive it.
        [](CloudAccount* account) -> QCoro::Task<> { co_await account->resolveUsingServer(); }(&account_);
    });
    column->addWidget(resolve, 0, Qt::AlignLeft);
    return section;
}

QGroupBox* SettingsView::buildSecuritySection(QWidget* parent)
{
    auto* section = new QGroupBox(QStringLiteral("Безопасность"), parent);
    section->setObjectName(QStringLiteral("securitySection"));
    auto* column = new QVBoxLayout(section);
    column->addWidget(secondaryText(QStringLiteral("Музыка хранится локально. Лиды и профиль синхронизируются с сервером. Пароль не "
                                                   "сохраняется на устройстве; сессия защищена системной связкой ключей."),
                                    section));
    // The sentence above holds only while the sync works: what stops it, or what a pass moved
    // into a "Conflict-" copy, is said right under it.
    syncStatus_ = secondaryText(QString(), section, QStringLiteral("syncStatus"));
    syncStatus_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(syncStatus_);
    message_ = secondaryText(QString(), section, QStringLiteral("settingsMessage"));
    column->addWidget(message_);
    auto* signOut = destructiveButton(QStringLiteral("Выйти из аккаунта"), section, QStringLiteral("signOut"));
    connect(signOut, &QPushButton::clicked, this, [this] {
        // Same pattern as in buildConflictSection: no capture, and the account pointer is held by
        // the coroutine itself.
        [](CloudAccount* account) -> QCoro::Task<> { co_await account->logout(); }(&account_);
    });
    column->addWidget(signOut, 0, Qt::AlignLeft);
    return section;
}

// Can be called at any time and repeatedly, since each line is set from the current state and
// nothing from an earlier call is kept.
void SettingsView::showAccount()
{
    conflict_->setVisible(account_.conflict());
    // A failure takes precedence: the kept copy is mentioned only while the sync is not failing.
    const QString status = account_.syncFailed() ? account_.syncMessage() : account_.keptCopy();
    syncStatus_->setText(status);
    QPalette palette = syncStatus_->palette();
    // The colour is chosen anew on each call, so the line loses its warning colour once the sync
    // recovers.
    palette.setColor(QPalette::WindowText, account_.syncFailed() ? DS::warningText() : DS::secondaryText());
    syncStatus_->setPalette(palette);
    syncStatus_->setVisible(!status.isEmpty());
    // A server that cannot be reached fails the pass and the account's own call alike, in the
    // same words: said once, under the sentence it corrects.
    const QString& message = account_.message();
    message_->setText(message);
    // For example, a failed pass saying "No connection" and an account message "No connection"
    // leave only the status line visible; with an empty status, the same message appears here.
    message_->setVisible(!message.isEmpty() && message != status);
}

// isVisibleTo asks whether a section would show if the form did, so the answer also holds while a
// pushed page covers the form, where isVisible would be false for each section. Without a conflict
// the result is the application and security sections.
QList<QGroupBox*> SettingsView::visibleSections() const
{
    QList<QGroupBox*> out;
    for (QGroupBox* section : form_->findChildren<QGroupBox*>())
        if (section->isVisibleTo(form_))
            out << section;
    return out;
}

void SettingsView::openCRMDisplaySettings()
{
    // Going back to the form first keeps a repeated call from stacking a second copy of the page.
    popToForm();
    stack_->push(new CRMDisplaySettingsView());
}

void SettingsView::popToForm()
{
    // The form itself counts as depth 1, so the loop stops before removing it.
    while (stack_->depth() > 1)
        stack_->pop();
}

// Uses no SettingsView state, so any widget can be the parent. The dialog is returned unopened,
// and the caller decides how to show it and when it is destroyed.
QMessageBox* SettingsView::makeProfileDeletionDialog(QWidget* parent)
{
    auto* dialog = new QMessageBox(parent);
    dialog->setObjectName(QStringLiteral("profileDeletionDialog"));
    dialog->setIcon(QMessageBox::Warning);
    dialog->setText(QStringLiteral("Удалить профиль битмейкера?"));
    dialog->setInformativeText(QStringLiteral("Имя, контакты и социальные ссылки будут очищены. Биты, лиды, проекты и продажи "
                                              "останутся в CRM."));
    auto* remove = dialog->addButton(QStringLiteral("Удалить профиль"), QMessageBox::DestructiveRole);
    remove->setObjectName(QStringLiteral("deleteProfile"));
    dialog->addButton(QStringLiteral("Отмена"), QMessageBox::RejectRole)->setObjectName(QStringLiteral("cancel"));
    // Only this button deletes. The other one has the reject role, so Escape counts as cancelling
    // and leaves the profile alone.
    QObject::connect(remove, &QAbstractButton::clicked, [] { ProducerProfileKeys::deleteProfile(); });
    return dialog;
}

// Asking for the state that already holds does nothing: a second true keeps the open dialog, and
// false without a dialog returns at once.
void SettingsView::setConfirmingProfileDeletion(bool confirming)
{
    if (!confirming) {
        if (confirming_)
            confirming_->close();
        return;
    }
    if (confirming_)
        return;
    confirming_ = makeProfileDeletionDialog(this);
    // Closing destroys the dialog, which clears the QPointer, so confirmingProfileDeletion turns
    // false without a handler here. The deletion is deferred to the event loop, so the pointer is
    // not yet null right after close().
    confirming_->setAttribute(Qt::WA_DeleteOnClose);
    // open() returns at once; the answer arrives later through the button's own handler.
    confirming_->open();
}

} // namespace zd::ui
