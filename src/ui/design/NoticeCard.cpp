/*
 * Builds the card's heading row in a layout that the derived card goes on filling, and paints the
 * background itself beneath the child widgets.
 */
#include "ui/design/NoticeCard.h"

#include "ui/design/DesignSystem.h"
#include "ui/design/PlainLabel.h"
#include "ui/design/Symbols.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace zd::ui {

namespace {

// A warm tint that ink text stays readable on, whatever the canvas around it.
const QColor noticeBackground(255, 236, 204);
const QColor noticeBorder(230, 150, 40);

} // namespace

QVBoxLayout* NoticeCard::makeColumn(const QString& title, const QString& titleName)
{
    // Installed as the widget's own layout, of which it can have one: call this once for a card.
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(14, 12, 14, 12);
    column->setSpacing(6);
    auto* heading = new QHBoxLayout;
    heading->setSpacing(8);
    auto* symbol = new SymbolImage(QStringLiteral("exclamationmark.triangle"), 16, this);
    symbol->setColor(DS::ink());
    heading->addWidget(symbol, 0, Qt::AlignTop);
    QLabel* label = plainLabel(title, DS::font(13, QFont::DemiBold), DS::ink(), this);
    label->setObjectName(titleName);
    heading->addWidget(label, 1);
    column->addLayout(heading);
    return column;
}

void NoticeCard::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath card;
    // The 1 px pen is centred on the path, so half a pixel is taken off each side: at a width of
    // 100 the path runs from 0.5 to 99.5 and the edge covers 0 to 100, uncut.
    card.addRoundedRect(QRectF(contentsRect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
    painter.fillPath(card, noticeBackground);
    painter.setPen(QPen(noticeBorder, 1));
    painter.drawPath(card);
}

} // namespace zd::ui
