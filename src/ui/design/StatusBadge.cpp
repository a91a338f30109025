#include "ui/design/StatusBadge.h"

#include "ui/design/DesignSystem.h"

#include <QPainter>
#include <QPainterPath>

namespace zd::ui {

StatusBadge::StatusBadge(const QString& text, const QColor& color, QWidget* parent)
    : QLabel(text, parent)
    , color_(color)
{
    setTextFormat(Qt::PlainText);
    setFont(DS::font(DS::captionFont().pixelSize(), QFont::Medium));
    setContentsMargins(9, 4, 9, 4);
    setAlignment(Qt::AlignCenter);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void StatusBadge::setColor(const QColor& color)
{
    color_ = color;
    update();
}

void StatusBadge::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds(rect());
    QPainterPath capsule;
    capsule.addRoundedRect(bounds, bounds.height() / 2, bounds.height() / 2);
    painter.setClipPath(capsule);
    painter.fillPath(capsule, DS::withOpacity(color_, 0.15));
    painter.setPen(color_);
    painter.setFont(font());
    painter.drawText(contentsRect(), Qt::AlignCenter, fontMetrics().elidedText(text(), Qt::ElideRight, contentsRect().width()));
}

} // namespace zd::ui
