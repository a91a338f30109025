/*
 * Paints one day of a calendar from four values handed in through `setState`: two flags pick the
 * font weight and the dot, one picks the background, and the colour serves both dot and
 * background. The day number is the button's text, set once from the date.
 */
#include "ui/features/Planner/DayCell.h"

#include "ui/design/DesignSystem.h"

#include <QPainter>
#include <QPainterPath>

namespace zd::ui {

DayCell::DayCell(const QDate& date, QWidget* parent)
    : QAbstractButton(parent)
    , date_(date)
{
    setText(QString::number(date.day()));
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void DayCell::setState(bool today, bool marked, bool picked, const QColor& accent)
{
    // An unchanged cell is not repainted, so the owner may set the state as often as it likes.
    if (today == today_ && marked == marked_ && picked == picked_ && accent == accent_)
        return;
    today_ = today;
    marked_ = marked;
    picked_ = picked;
    accent_ = accent;
    update();
}

QSize DayCell::sizeHint() const { return QSize(36, cellHeight); }
QSize DayCell::minimumSizeHint() const { return QSize(10, cellHeight); }

void DayCell::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Inset by a pixel on each side, so the rounded edge isn't cut off by the widget's border.
    const QRectF bounds = QRectF(rect()).adjusted(1, 1, -1, -1);
    if (picked_) {
        QPainterPath background;
        background.addRoundedRect(bounds, 10, 10);
        painter.fillPath(background, DS::withOpacity(accent_, 0.22));
    }
    painter.setPen(DS::ink());
    painter.setFont(DS::font(13, today_ ? QFont::Bold : QFont::Normal));
    painter.drawText(QRectF(bounds.left(), bounds.top() + 4, bounds.width(), 20), Qt::AlignCenter, text());
    if (marked_) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(accent_);
        // The number takes 4 to 24 below the top of the bounds and the dot 27 to 32, so they don't
        // overlap.
        painter.drawEllipse(QRectF(bounds.center().x() - 2.5, bounds.top() + 27, 5, 5));
    }
}

} // namespace zd::ui
