/*
 * Draws a sidebar entry by hand and fades its highlight when the selection changes. setSelected()
 * records the state and moves one number between 0 and 1, at once or through the animation; each
 * new value asks for a repaint. paintEvent() derives both the background's opacity and the
 * foreground colour from that number, so the two stay in step. Size hints and painting share the
 * same constants and font and must change together.
 */
#include "ui/features/Root/SidebarRow.h"

#include "ui/design/DesignSystem.h"
#include "ui/design/Symbols.h"
#include "ui/design/TextFit.h"

#include <QPainter>
#include <QPainterPath>

namespace zd::ui {

namespace {

constexpr int horizontalPadding = 12;
constexpr int verticalPadding = 11;
constexpr int iconFrame = 22;
constexpr int symbolPixels = 16;
constexpr int spacing = 12;
// Qt limits the radius to half the height, so a row lower than 44 pixels gets fully round ends.
constexpr double cornerRadius = 22;

QFont titleFont() { return DS::font(14, QFont::Medium); }

// Mixes each channel linearly, alpha included: from alpha 0.8 to 1.0 at t = 0.5 gives 0.9. Expects
// t within 0 to 1.
QColor blend(const QColor& from, const QColor& to, double t)
{
    return QColor::fromRgbF(from.redF() + (to.redF() - from.redF()) * t, from.greenF() + (to.greenF() - from.greenF()) * t,
                            from.blueF() + (to.blueF() - from.blueF()) * t,
                            from.alphaF() + (to.alphaF() - from.alphaF()) * t);
}

} // namespace

SidebarRow::SidebarRow(AppSection section, QWidget* parent)
    : QAbstractButton(parent)
    , section_(section)
{
    setText(title(section));
    setAccessibleName(title(section));
    setCursor(Qt::PointingHandCursor);
    // Reached with Tab but not by a click, so clicking a row does not bring up the focus ring.
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    animation_.setDuration(180);
    animation_.setEasingCurve(QEasingCurve::InOutQuad);
    connect(&animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        highlight_ = value.toDouble();
        update();
    });
}

QString SidebarRow::symbolName() const { return ui::icon(section_); }

void SidebarRow::setSelected(bool selected, bool animated)
{
    if (selected == selected_)
        return;
    selected_ = selected;
    // A running animation would otherwise overwrite the value set below.
    animation_.stop();
    const double target = selected ? 1.0 : 0.0;
    if (!animated) {
        highlight_ = target;
        update();
        return;
    }
    // Starts from what is drawn now: a row deselected at 0.4 fades from 0.4 to 0 without a jump.
    animation_.setStartValue(highlight_);
    animation_.setEndValue(target);
    animation_.start();
}

QSize SidebarRow::sizeHint() const
{
    const QFontMetrics metrics(titleFont());
    const int content = qMax(symbolPixels, metrics.height());
    return {2 * horizontalPadding + iconFrame + spacing + TextFit::width(text(), titleFont()), 2 * verticalPadding + content};
}

QSize SidebarRow::minimumSizeHint() const
{
    // 58 pixels wide (2 * 12 + 22 + 12): the title may shrink away entirely, as painting elides
    // it.
    return {2 * horizontalPadding + iconFrame + spacing, sizeHint().height()};
}

void SidebarRow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (highlight_ > 0) {
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), cornerRadius, cornerRadius);
        painter.fillPath(shape, DS::withOpacity(DS::ink(), highlight_));
    }
    const QColor foreground = blend(DS::withOpacity(DS::ink(), 0.8), QColor(Qt::white), highlight_);
    if (hasFocus()) {
        // The pen is 2 pixels wide, so the outline is inset by 1 to stay inside the widget.
        painter.setPen(QPen(palette().color(QPalette::Highlight), 2));
        painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), cornerRadius, cornerRadius);
    }

    const int centreY = rect().center().y();
    // QRect::center() rounds down, hence the + 1: at height 40 it gives 19, and the symbol covers
    // rows 12 to 27, with 12 free on either side.
    const QRect iconRect(horizontalPadding + (iconFrame - symbolPixels) / 2, centreY - symbolPixels / 2 + 1, symbolPixels, symbolPixels);
    painter.drawPixmap(iconRect, Symbols::pixmap(symbolName(), symbolPixels, foreground, devicePixelRatioF()));

    const int textLeft = horizontalPadding + iconFrame + spacing;
    const QRect textRect(textLeft, 0, width() - textLeft - horizontalPadding, height());
    painter.setFont(titleFont());
    painter.setPen(foreground);
    const QFontMetrics metrics(titleFont());
    painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter, metrics.elidedText(text(), Qt::ElideRight, textRect.width()));
}

} // namespace zd::ui
