#include "ui/design/StatusBadge.h"

#include "ui/design/DesignSystem.h"

#include <QPainter>
#include <QPainterPath>

namespace zd::ui {

namespace {
constexpr int horizontalMargin = 9;
constexpr int verticalMargin = 4;
} // namespace

StatusBadge::StatusBadge(const QString& text, const QColor& color, QWidget* parent)
    : QLabel(text, parent)
    , color_(color)
{
    setTextFormat(Qt::PlainText);
    setFont(badgeFont());
    setContentsMargins(horizontalMargin, verticalMargin, horizontalMargin, verticalMargin);
    setAlignment(Qt::AlignCenter);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void StatusBadge::setColor(const QColor& color)
{
    color_ = color;
    update();
}

QFont StatusBadge::badgeFont()
{
    return DS::font(DS::captionFont().pixelSize(), QFont::Medium);
}

QSize StatusBadge::sizeFor(const QString& text)
{
    const QFontMetrics metrics(badgeFont());
    return { metrics.horizontalAdvance(text) + 2 * horizontalMargin, metrics.height() + 2 * verticalMargin };
}

void StatusBadge::paint(QPainter& painter, const QRect& rect, const QString& text, const QColor& color)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds(rect);
    QPainterPath capsule;
    capsule.addRoundedRect(bounds, bounds.height() / 2, bounds.height() / 2);
    painter.setClipPath(capsule);
    painter.fillPath(capsule, DS::withOpacity(color, 0.15));
    painter.setPen(color);
    const QFont font = badgeFont();
    painter.setFont(font);
    const QRect inside = rect.adjusted(horizontalMargin, verticalMargin, -horizontalMargin, -verticalMargin);
    painter.drawText(inside, Qt::AlignCenter, QFontMetrics(font).elidedText(text, Qt::ElideRight, inside.width()));
    painter.restore();
}

void StatusBadge::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paint(painter, rect(), text(), color_);
}

} // namespace zd::ui
