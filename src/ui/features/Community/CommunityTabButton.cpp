/*
 * Draws a capsule-shaped tab whose colours follow its selection and the shared theme.
 * setSelected() stores the flag and schedules a repaint; paintEvent() then asks fillColor() and
 * textColor(), which read the flag and the accent at that moment, so nothing here caches a colour.
 * sizeHint() and paintEvent() rest on the same paddings and must be changed together. A click does
 * not select the button by itself: its owner has to call setSelected().
 */
#include "ui/features/Community/CommunityTabButton.h"

#include "ui/design/DesignSystem.h"
#include "ui/design/TextFit.h"
#include "ui/design/InterfaceTheme.h"
#include "ui/design/Symbols.h"

#include <QPainter>
#include <QPainterPath>

namespace zd::ui {

namespace {
constexpr int horizontalPadding = 16;
constexpr int verticalPadding = 12;
constexpr int symbolSide = 14;
constexpr int iconGap = 6;
} // namespace

CommunityTabButton::CommunityTabButton(const QString& name, const QString& symbol, QWidget* parent)
    : QAbstractButton(parent)
    , symbol_(symbol)
{
    setText(name);
    setAccessibleName(name);
    setFont(DS::font(13, QFont::DemiBold));
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The colours are looked up while painting, so a new palette needs a repaint and nothing else.
    connect(&InterfaceTheme::shared(), &InterfaceTheme::nameChanged, this, qOverload<>(&QWidget::update));
}

void CommunityTabButton::setSelected(bool selected)
{
    selected_ = selected;
    update();
}

QColor CommunityTabButton::textColor() const
{
    if (!selected_)
        return DS::secondaryText();
    // White on the dark accents, black on the light ones ("Лайм", but also green, orange, pink and
    // violet, on which white cannot be read).
    return DS::onAccent(InterfaceTheme::shared().accent());
}

QColor CommunityTabButton::fillColor() const
{
    return selected_ ? InterfaceTheme::shared().accent() : DS::withOpacity(Qt::white, 0.04);
}

QSize CommunityTabButton::sizeHint() const
{
    // Everything besides the name takes 16 * 2 + 14 + 6 = 52 pixels across, so a name 60 wide asks
    // for 112. paintEvent() gives the name width() - 52, which at this size is exactly its
    // measured width.
    const QFontMetrics metrics(font());
    return { horizontalPadding * 2 + symbolSide + iconGap + TextFit::width(text(), font()),
             verticalPadding * 2 + std::max(symbolSide, metrics.height()) };
}

void CommunityTabButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds(rect());
    QPainterPath capsule;
    capsule.addRoundedRect(bounds, bounds.height() / 2, bounds.height() / 2);
    painter.fillPath(capsule, fillColor());
    if (!selected_) {
        // The faint fill alone vanishes on white: a hairline keeps the capsule readable.
        painter.setPen(QPen(DS::withOpacity(DS::ink(), 0.08), 1));
        painter.drawPath(capsule);
    }
    const QColor colour = textColor();
    const int iconTop = (height() - symbolSide) / 2;
    painter.drawPixmap(horizontalPadding, iconTop, Symbols::pixmap(symbol_, symbolSide, colour, devicePixelRatioF()));
    painter.setPen(colour);
    painter.setFont(font());
    const QRect textRect(horizontalPadding + symbolSide + iconGap, 0, width() - horizontalPadding * 2 - symbolSide - iconGap,
                         height());
    painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter, text());
}

} // namespace zd::ui
