/*
 * Paints a symbol centred on a rounded, tinted square. The accent colour is read from the theme in
 * each paint and not stored, so the nameChanged signal only has to ask for a repaint.
 */
#include "ui/design/SymbolTile.h"

#include "ui/design/DesignSystem.h"
#include "ui/design/InterfaceTheme.h"
#include "ui/design/Symbols.h"

#include <QPainter>
#include <QPainterPath>

namespace zd::ui {

SymbolTile::SymbolTile(const QString& symbol, const Look& look, QWidget* parent)
    : QWidget(parent)
    , symbol_(symbol)
    , look_(look)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(&InterfaceTheme::shared(), &InterfaceTheme::nameChanged, this, qOverload<>(&QWidget::update));
}

SymbolTile::SymbolTile(const QString& symbol, QWidget* parent)
    : SymbolTile(symbol, Look{}, parent)
{
}

void SymbolTile::setSymbolName(const QString& symbol)
{
    symbol_ = symbol;
    update();
}

QSize SymbolTile::sizeHint() const
{
    // With the default look this is 16 + 2 * 10 = 36.
    const int side = look_.side > 0 ? look_.side : look_.symbolPixelSize + 2 * look_.padding;
    return {side, side};
}

void SymbolTile::paintEvent(QPaintEvent*)
{
    const QColor accent = InterfaceTheme::shared().accent();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath tile;
    tile.addRoundedRect(QRectF(rect()), look_.cornerRadius, look_.cornerRadius);
    painter.fillPath(tile, DS::withOpacity(accent, look_.backgroundOpacity));
    const int size = look_.symbolPixelSize;
    // QRect::center() rounds down for an even width, which the + 1 makes up for: in a 36 px tile
    // with a 16 px symbol, 17 - 8 + 1 = 10 leaves 10 px on both sides.
    const QRect symbolRect(rect().center().x() - size / 2 + 1, rect().center().y() - size / 2 + 1, size, size);
    painter.drawPixmap(symbolRect, Symbols::pixmap(symbol_, size, accent, devicePixelRatioF()));
}

} // namespace zd::ui
