/*
 * Draws the row of palette swatches and ties them to the shared interface theme. A swatch holds
 * just its palette name: a click passes the name to the theme, and the theme's change signal
 * repaints the swatches, which compare names again to place the check mark. No selection is stored
 * here, so a palette set elsewhere moves the mark too.
 */
#include "ui/features/Settings/ThemePicker.h"

#include "ui/design/DesignSystem.h"
#include "ui/design/InterfaceTheme.h"
#include "ui/design/Symbols.h"
#include "ui/design/TextFit.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace zd::ui {

namespace {

constexpr int captionGap = 8;

} // namespace

PaletteSwatch::PaletteSwatch(const QString& palette, QWidget* parent)
    : QAbstractButton(parent)
    , palette_(palette)
{
    setObjectName(QStringLiteral("swatch:") + palette);
    setText(palette);
    setAccessibleName(palette);
    setCursor(Qt::PointingHandCursor);
    connect(this, &QAbstractButton::clicked, this, [this] { InterfaceTheme::shared().setName(palette_); });
    connect(&InterfaceTheme::shared(), &InterfaceTheme::nameChanged, this, qOverload<>(&QWidget::update));
}

bool PaletteSwatch::showsCheckmark() const
{
    return InterfaceTheme::shared().name() == palette_;
}

// The name may be wider than the tile: a 90 pixel name gives a width of 90, a 40 pixel one gives
// 64. With a caption 15 pixels high the height is 44 + 8 + 15 = 67.
QSize PaletteSwatch::sizeHint() const
{
    const QFontMetrics metrics(DS::captionFont());
    return { std::max(tileWidth, TextFit::width(palette_, DS::captionFont())), tileHeight + captionGap + metrics.height() };
}

void PaletteSwatch::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Centres the tile over its name; at a width of 90 it starts at x = 13.
    const QRectF tile((width() - tileWidth) / 2.0, 0, tileWidth, tileHeight);
    const QColor colour = InterfaceTheme::color(palette_);
    QLinearGradient gradient(tile.topLeft(), tile.bottomRight());
    gradient.setColorAt(0, colour.lighter(125));
    gradient.setColorAt(1, colour);
    QPainterPath shape;
    shape.addRoundedRect(tile, 12, 12);
    painter.fillPath(shape, gradient);
    if (showsCheckmark()) {
        const QPixmap mark = Symbols::pixmap(QStringLiteral("checkmark"), 18, Qt::white, devicePixelRatioF());
        // The mark is rendered for the screen's pixel ratio, so centring needs its logical size:
        // 36 pixels at ratio 2 count as 18.
        const QSizeF size = mark.deviceIndependentSize();
        painter.drawPixmap(QPointF(tile.center().x() - size.width() / 2, tile.center().y() - size.height() / 2), mark);
    }
    painter.setFont(DS::captionFont());
    // palette() is the widget's Qt palette, while palette_ is the name drawn below.
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(QRectF(0, tileHeight + captionGap, width(), height() - tileHeight - captionGap),
                     Qt::AlignHCenter | Qt::AlignTop, palette_);
}

ThemePicker::ThemePicker(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("themePicker"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    auto* title = new QLabel(QStringLiteral("Цветовая гамма"), this);
    title->setFont(DS::font(15, QFont::DemiBold));
    column->addWidget(title);
    auto* subtitle = new QLabel(QStringLiteral("Светлый фон с твоим акцентом"), this);
    QPalette secondary = subtitle->palette();
    secondary.setColor(QPalette::WindowText, DS::secondaryText());
    subtitle->setPalette(secondary);
    column->addWidget(subtitle);
    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    for (const QString& name : InterfaceTheme::paletteNames()) {
        // The picker owns the swatches as their parent; swatches_ only lists them, in the theme's
        // order.
        auto* swatch = new PaletteSwatch(name, this);
        swatches_.push_back(swatch);
        row->addWidget(swatch);
    }
    // Takes up the spare width, so the swatches stay together at the start of the row.
    row->addStretch(1);
    column->addLayout(row);
}

} // namespace zd::ui
