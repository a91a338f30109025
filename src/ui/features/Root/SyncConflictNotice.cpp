#include "ui/features/Root/SyncConflictNotice.h"

#include "services/Cloud/CloudAccount.h"
#include "ui/design/DesignSystem.h"
#include "ui/design/PlainLabel.h"
#include "ui/design/Symbols.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

namespace zd::ui {

namespace {

// A warm tint on the sidebar's canvas, with ink text on it.
const QColor noticeBackground(255, 236, 204);
const QColor noticeBorder(230, 150, 40);

} // namespace

SyncConflictNotice::SyncConflictNotice(CloudAccount& account, QWidget* parent)
    : QWidget(parent)
    , account_(account)
{
    setObjectName(QStringLiteral("syncConflictNotice"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(14, 12, 14, 12);
    column->setSpacing(6);

    auto* heading = new QHBoxLayout;
    heading->setSpacing(8);
    auto* symbol = new SymbolImage(QStringLiteral("exclamationmark.triangle"), 16, this);
    symbol->setColor(DS::ink());
    heading->addWidget(symbol, 0, Qt::AlignTop);
    QLabel* title = plainLabel(QStringLiteral("Синхронизация на паузе"), DS::font(13, QFont::DemiBold), DS::ink(), this);
    title->setObjectName(QStringLiteral("syncConflictTitle"));
    heading->addWidget(title, 1);
    column->addLayout(heading);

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

void SyncConflictNotice::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath card;
    card.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
    painter.fillPath(card, noticeBackground);
    painter.setPen(QPen(noticeBorder, 1));
    painter.drawPath(card);
}

} // namespace zd::ui
