/*
 * Draws a short text on a tinted capsule, either as a widget or straight onto a delegate's
 * painter. Both ways go through the static paint(), and sizeFor() adds the same margins that
 * paint() takes off again, so a rect of that size leaves the text its measured width. The surface
 * colour only steers the choice of the text colour; paint() does not fill with it.
 */
#include "ui/design/StatusBadge.h"

#include "ui/design/DesignSystem.h"
#include "ui/design/TextFit.h"

#include <QPainter>
#include <QPainterPath>

namespace zd::ui {

namespace {
constexpr int horizontalMargin = 9;
constexpr int verticalMargin = 4;
constexpr double fillOpacity = 0.15;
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
    // Colours do not enter sizeFor(), so a repaint without updateGeometry() is enough.
    color_ = color;
    update();
}

void StatusBadge::setSurface(const QColor& surface)
{
    surface_ = surface;
    update();
}

QFont StatusBadge::badgeFont()
{
    return DS::font(DS::captionFont().pixelSize(), QFont::Medium);
}

QSize StatusBadge::sizeFor(const QString& text)
{
    const QFont font = badgeFont();
    return { TextFit::width(text, font) + 2 * horizontalMargin, QFontMetrics(font).height() + 2 * verticalMargin };
}

QSize StatusBadge::sizeHint() const { return sizeFor(text()); }
QSize StatusBadge::minimumSizeHint() const { return sizeFor(text()); }

// Works out the colour that the translucent fill in paint() shows on `surface`, because legibility
// has to be judged against what is seen. Both places must use the same opacity.
QColor StatusBadge::fillColor(const QColor& color, const QColor& surface)
{
    return DS::over(DS::withOpacity(color, fillOpacity), surface);
}

QColor StatusBadge::textColor(const QColor& color, const QColor& surface)
{
    return DS::readable(color, fillColor(color, surface));
}

void StatusBadge::paint(QPainter& painter, const QRect& rect, const QString& text, const QColor& color, const QColor& surface)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds(rect);
    QPainterPath capsule;
    capsule.addRoundedRect(bounds, bounds.height() / 2, bounds.height() / 2);
    painter.setClipPath(capsule);
    // Translucent, so what the painter already holds shows through; the text colour suits it only
    // where that is the given surface.
    painter.fillPath(capsule, DS::withOpacity(color, fillOpacity));
    painter.setPen(textColor(color, surface));
    const QFont font = badgeFont();
    painter.setFont(font);
    const QRect inside = rect.adjusted(horizontalMargin, verticalMargin, -horizontalMargin, -verticalMargin);
    painter.drawText(inside, Qt::AlignCenter | Qt::TextSingleLine, TextFit::elided(text, font, inside.width()));
    painter.restore();
}

void StatusBadge::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paint(painter, rect(), text(), color_, surface_);
}

} // namespace zd::ui
