/*
 * Shows the account's sync state as a card with one message and at most one button. Three signals
 * of the account lead to follow(), which reads the whole state again and picks a single case, so
 * the order of the signals does not matter. The buttons change nothing in the card themselves: one
 * passes the wish to open the settings on, the other tells the account to forget the kept copy.
 * The account is held by reference and must outlive the card.
 */
#include "ui/features/Root/SyncConflictNotice.h"

#include "services/Cloud/CloudAccount.h"
#include "ui/design/DesignSystem.h"
#include "ui/design/PlainLabel.h"

#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace zd::ui {

SyncConflictNotice::SyncConflictNotice(CloudAccount& account, QWidget* parent)
    : NoticeCard(parent)
    , account_(account)
{
    setObjectName(QStringLiteral("syncConflictNotice"));
    QVBoxLayout* column = makeColumn(QStringLiteral("Синхронизация на паузе"), QStringLiteral("syncConflictTitle"));
    // Found by the object name given to makeColumn() just above; the two strings must stay equal,
    // or the pointer is null and the next call on it crashes.
    title_ = findChild<QLabel*>(QStringLiteral("syncConflictTitle"));
    // The sidebar is narrow: a longer title goes on two lines rather than past the card's edge.
    title_->setWordWrap(true);

    text_ = plainLabel(QString(), DS::captionFont(), DS::ink(), this);
    text_->setObjectName(QStringLiteral("syncConflictText"));
    text_->setWordWrap(true);
    // A copy's folder is a long path the user may want to paste into a file manager.
    text_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(text_);

    open_ = new QPushButton(QStringLiteral("Открыть настройки"), this);
    open_->setObjectName(QStringLiteral("syncConflictOpen"));
    open_->setCursor(Qt::PointingHandCursor);
    // Signal to signal: whoever owns the card does the navigation.
    connect(open_, &QPushButton::clicked, this, &SyncConflictNotice::openSettings);
    column->addWidget(open_, 0, Qt::AlignLeft);

    seen_ = new QPushButton(QStringLiteral("Понятно"), this);
    seen_->setObjectName(QStringLiteral("syncCopySeen"));
    seen_->setCursor(Qt::PointingHandCursor);
    // Goes straight to the account; the card hides only when follow() next runs.
    connect(seen_, &QPushButton::clicked, &account_, &CloudAccount::forgetKeptCopy);
    column->addWidget(seen_, 0, Qt::AlignLeft);

    connect(&account_, &CloudAccount::conflictChanged, this, &SyncConflictNotice::follow);
    connect(&account_, &CloudAccount::syncMessageChanged, this, &SyncConflictNotice::follow);
    connect(&account_, &CloudAccount::syncOutcomeChanged, this, &SyncConflictNotice::follow);
    // The account may already be in one of these states before the card exists.
    follow();
}

void SyncConflictNotice::follow()
{
    const bool conflict = account_.conflict();
    // Each flag excludes the ones before it. With a conflict and a failure together only the
    // conflict shows, and the failure appears if it still holds once the conflict is over.
    const bool failed = !conflict && account_.syncFailed();
    const bool copy = !conflict && !failed && !account_.keptCopy().isEmpty();
    setVisible(conflict || failed || copy);
    open_->setVisible(conflict);
    seen_->setVisible(copy);
    if (conflict) {
        title_->setText(QStringLiteral("Синхронизация на паузе"));
        text_->setText(account_.serverWentBack()
                           ? QStringLiteral("Данные в аккаунте старее последней синхронизации. Пока вы не выберете версию, "
                                            "изменения не отправляются.")
                           : QStringLiteral("Данные изменились и на этом устройстве, и в аккаунте. Пока вы не выберете "
                                            "версию, изменения не отправляются."));
    } else if (failed) {
        title_->setText(QStringLiteral("Нет синхронизации"));
        text_->setText(account_.syncMessage());
    } else if (copy) {
        title_->setText(QStringLiteral("Данные заменены копией из аккаунта"));
        // The folder is optional: without one, the account's text stands alone.
        const std::optional<QString>& folder = account_.accountFolder();
        text_->setText(folder ? account_.keptCopy() + QStringLiteral("\nПапка: ") + QDir::toNativeSeparators(*folder)
                              : account_.keptCopy());
    }
    // Another text wraps to another number of lines: the footer makes room for all of them.
    text_->updateGeometry();
    updateGeometry();
}

} // namespace zd::ui
