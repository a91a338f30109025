/*
 * Draws a checkable button as a capsule with a sliding knob, leaving clicks, keys and the toggled
 * signal to QAbstractButton; painting reads the checked, enabled and focus states afresh.
 */
#include "ui/features/Account/SwitchButton.h"

#include "ui/design/DesignSystem.h"
#include "ui/design/InterfaceTheme.h"

#include <QPainter>

namespace zd::ui {

SwitchButton::SwitchButton(QWidget* parent)
    : QAbstractButton(parent)
{
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The accent colour is read only while painting, so a theme change needs a repaint to show.
    connect(&InterfaceTheme::shared(), &InterfaceTheme::nameChanged, this, qOverload<>(&QWidget::update));
}

QSize SwitchButton::sizeHint() const { return {38, 22}; }

void SwitchButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF track = QRectF(rect()).adjusted(1, 1, -1, -1);
    const double radius = track.height() / 2;
    QColor fill = isChecked() ? InterfaceTheme::shared().accent() : DS::withOpacity(DS::ink(), 0.14);
    if (!isEnabled())
        fill = DS::withOpacity(fill, 0.45);
    painter.setPen(hasFocus() ? QPen(DS::withOpacity(InterfaceTheme::shared().accent(), 0.6), 1.5) : Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(track, radius, radius);

    // At 38 by 22 the track spans x 1 to 37 and is 20 high, so the knob is 16 wide. Its left edge
    // is 3 when off and 37 - 2 - 16 = 19 when on.
    const double knob = track.height() - 4;
    const double left = isChecked() ? track.right() - 2 - knob : track.left() + 2;
    painter.setPen(QPen(DS::withOpacity(DS::ink(), 0.12), 0.5));
    painter.setBrush(Qt::white);
    painter.drawEllipse(QRectF(left, track.top() + 2, knob, knob));
}

} // namespace zd::ui
