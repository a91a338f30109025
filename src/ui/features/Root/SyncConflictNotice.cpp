#include "ui/features/Root/SyncConflictNotice.h"

#include "services/Cloud/CloudAccount.h"
#include "ui/design/DesignSystem.h"
#include "ui/design/PlainLabel.h"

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

    QLabel* text = plainLabel(QStringLiteral("Данные изменились и на этом устройстве, и в аккаунте. Пока вы не выберете "
                                             "версию, изменения не отправляются."),
                              DS::captionFont(), DS::ink(), this);
    text->setObjectName(QStringLiteral("syncConflictText"));
    text->setWordWrap(true);
    column->addWidget(text);

    open_ = new QPushButton(QStringLiteral("Открыть настройки"), this);
    open_->setObjectName(QStringLiteral("syncConflictOpen"));
    open_->setCursor(Qt::PointingHandCursor);
    connect(open_, &QPushButton::clicked, this, &SyncConflictNotice::openSettings);
    column->addWidget(open_, 0, Qt::AlignLeft);

    connect(&account_, &CloudAccount::conflictChanged, this, &SyncConflictNotice::follow);
    follow();
}

void SyncConflictNotice::follow()
{
    setVisible(account_.conflict());
}

} // namespace zd::ui
