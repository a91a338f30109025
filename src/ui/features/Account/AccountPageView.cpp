/*
 * Builds the account page once, in the constructor, and afterwards changes only texts, visibility
 * and the sign-out button's state. The account's signals for its user, message and busy flag lead
 * to one method that reads all three afresh, so the order in which they arrive does not matter.
 * The profile editor and the Telegram block are given the same account object and are not touched
 * by that refresh.
 */
#include "ui/features/Account/AccountPageView.h"

#include "services/Cloud/CloudAccount.h"
#include "ui/design/DesignSystem.h"
#include "ui/design/Symbols.h"
#include "ui/features/Account/AccountProfileEditor.h"
#include "ui/features/Community/TelegramConnectionView.h"

#include <QCoro/QCoroTask>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace zd::ui {

namespace {

QLabel* plainLabel(QWidget* parent, const QString& name)
{
    auto* label = new QLabel(parent);
    // Names, emails and messages come from the account; as plain text, angle brackets in them are
    // shown and not read as markup.
    label->setTextFormat(Qt::PlainText);
    label->setObjectName(name);
    return label;
}

QWidget* buildHeader(QWidget* parent)
{
    auto* header = new QWidget(parent);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    auto* symbol = new SymbolImage(QStringLiteral("person.crop.circle.badge.checkmark"), 30, header);
    row->addWidget(symbol);
    auto* title = plainLabel(header, QStringLiteral("pageTitle"));
    title->setText(AccountPageView::pageTitle);
    title->setFont(DS::font(30, QFont::Bold));
    row->addWidget(title);
    row->addStretch(1);
    return header;
}

} // namespace

QString AccountPageView::roleLabel(const QString& role)
{
    if (role == QLatin1String("owner"))
        return QStringLiteral("Владелец");
    if (role == QLatin1String("admin"))
        return QStringLiteral("Администратор");
    // Whatever is not one of the two names above ends here: an empty role, an unknown one, or
    // "Owner" with a capital.
    return QStringLiteral("Пользователь");
}

// The account is kept by reference and also handed to the child views, so it must outlive the
// page.
AccountPageView::AccountPageView(CloudAccount& account, QWidget* parent)
    : QScrollArea(parent)
    , account_(account)
{
    setObjectName(QStringLiteral("accountPage"));
    setWindowTitle(pageTitle);
    // The content follows the viewport's size, so the column is laid out again whenever the page
    // is resized.
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);

    auto* content = new QWidget(this);
    auto* outer = new QHBoxLayout(content);
    outer->setContentsMargins(36, 36, 36, 36);
    auto* columnWidget = new QWidget(content);
    // With the margins of 36 on both sides, the column reaches this bound in a viewport 922 pixels
    // wide.
    columnWidget->setMaximumWidth(850);
    // The column takes the page's width up to its bound; what is left stays empty at the right.
    // Aligned to the left it would take only the width it hints, while the page's height is
    // reckoned for the wider column: its text would need more lines than it is given room for,
    // and the fields would be squeezed below their height.
    outer->addWidget(columnWidget, 1, Qt::AlignTop);
    // At stretch 0 beside the column's 1, this spacer gets width only after the column has reached
    // its maximum.
    outer->addStretch(0);
    auto* column = new QVBoxLayout(columnWidget);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(24);

    column->addWidget(buildHeader(columnWidget));

    card_ = new QWidget(columnWidget);
    card_->setObjectName(QStringLiteral("userCard"));
    auto* cardRow = new QHBoxLayout(card_);
    cardRow->setContentsMargins(0, 0, 0, 0);
    auto* who = new QVBoxLayout;
    who->setSpacing(4);
    name_ = plainLabel(card_, QStringLiteral("userName"));
    name_->setFont(DS::font(22, QFont::Bold));
    email_ = plainLabel(card_, QStringLiteral("userEmail"));
    // A copy of the label's palette with one role changed, so its other colours stay as they were.
    QPalette secondary = email_->palette();
    secondary.setColor(QPalette::WindowText, DS::secondaryText());
    email_->setPalette(secondary);
    who->addWidget(name_);
    who->addWidget(email_);
    // The stretch gives the name and email the free width and keeps the role at the card's right
    // edge.
    cardRow->addLayout(who, 1);
    role_ = plainLabel(card_, QStringLiteral("roleLabel"));
    role_->setStyleSheet(QStringLiteral("QLabel { background: rgba(116,116,128,0.08); border-radius: 13px; padding: 5px 10px; }"));
    cardRow->addWidget(role_, 0, Qt::AlignVCenter);
    column->addWidget(card_);

    editor_ = new AccountProfileEditor(account_, columnWidget);
    column->addWidget(editor_);

    telegramSlot_ = new QWidget(columnWidget);
    telegramSlot_->setObjectName(QStringLiteral("telegramSlot"));
    auto* telegramLayout = new QVBoxLayout(telegramSlot_);
    telegramLayout->setContentsMargins(0, 0, 0, 0);
    telegramLayout->addWidget(new TelegramConnectionView(account_, {}, telegramSlot_));
    column->addWidget(telegramSlot_);

    message_ = plainLabel(columnWidget, QStringLiteral("accountMessage"));
    // A message may be of any length; wrapped, it grows downwards instead of widening the column.
    message_->setWordWrap(true);
    QPalette orange = message_->palette();
    orange.setColor(QPalette::WindowText, DS::warningText());
    message_->setPalette(orange);
    column->addWidget(message_);

    auto* divider = new QFrame(columnWidget);
    divider->setObjectName(QStringLiteral("divider"));
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    column->addWidget(divider);

    signOut_ = new QPushButton(QStringLiteral("Выйти из аккаунта"), columnWidget);
    signOut_->setObjectName(QStringLiteral("signOut"));
    signOut_->setFlat(true);
    QPalette destructive = signOut_->palette();
    destructive.setColor(QPalette::ButtonText, QColor(255, 59, 48));
    signOut_->setPalette(destructive);
    column->addWidget(signOut_, 0, Qt::AlignLeft);
    column->addStretch(1);
    // The outcome of a sign-out arrives through the account's state; nothing waits for it here.
    connect(signOut_, &QPushButton::clicked, this, [this] {
        // The account is a parameter and not a capture because a coroutine copies its parameters
        // into its own frame, while captures live in the lambda object, a temporary that is gone
        // after this statement. A QCoro task starts at once and runs on when the returned object
        // is dropped; it does not touch the page, which may close meanwhile.
        [](CloudAccount* account) -> QCoro::Task<> { co_await account->logout(); }(&account_);
    });

    // Given to the scroll area after its layout is set: Qt does not show a content widget whose
    // layout is added later. The scroll area owns it from here.
    setWidget(content);
    connect(&account_, &CloudAccount::userChanged, this, &AccountPageView::showAccount);
    connect(&account_, &CloudAccount::messageChanged, this, &AccountPageView::showAccount);
    connect(&account_, &CloudAccount::busyChanged, this, &AccountPageView::showAccount);
    // No signal comes for the state the account already has, so it is shown once by hand.
    showAccount();
}

void AccountPageView::showAccount()
{
    const auto& user = account_.user();
    card_->setVisible(user.has_value());
    // Without a user the hidden labels keep their last texts; the next user's replace them in the
    // same call that shows the card again.
    if (user) {
        name_->setText(user->name);
        email_->setText(user->email);
        role_->setText(roleLabel(user->role));
    }
    message_->setText(account_.message());
    // A hidden label takes no place in the column, so an empty message leaves no gap with its
    // spacing of 24.
    message_->setVisible(!account_.message().isEmpty());
    // While the account is busy the button takes no clicks, so it cannot start a sign-out then.
    signOut_->setEnabled(!account_.busy());
}

} // namespace zd::ui
