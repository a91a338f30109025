#pragma once

#include <QColor>
#include <QIcon>
#include <QLabel>
#include <QPixmap>
#include <QString>

namespace zd::ui {

// The design names its pictures by system symbol names ("music.note.list"); on this desktop they
// are drawn with icons of the freedesktop icon theme. The symbol name stays the key everywhere.
namespace Symbols {
// The icon theme name drawn for a symbol: the symbol's own entry, else the entry of its nearest
// shorter form ("person.crop.circle.badge.xmark" -> "person.crop.circle"); empty when none.
QString themeName(const QString& symbol);
// The drawing bundled with the application for a symbol (a resource path), empty for symbols
// drawn from the icon theme.
QString bundledFile(const QString& symbol);
// The icon of a symbol: its bundled drawing, else its theme icon (null when it has neither).
QIcon icon(const QString& symbol);
// The symbol drawn at a pixel size in one colour, for a device pixel ratio.
QPixmap pixmap(const QString& symbol, int pixelSize, const QColor& color, qreal devicePixelRatio = 1.0);
// An icon whose pixmaps are the symbol in one colour.
QIcon tintedIcon(const QString& symbol, const QColor& color, int pixelSize = 16);
} // namespace Symbols

// A system symbol drawn in one colour; the symbol name stays readable as the property "symbolName".
class SymbolImage : public QLabel {
    Q_OBJECT
    Q_PROPERTY(QString symbolName READ symbolName WRITE setSymbolName)
    Q_PROPERTY(QColor color READ color WRITE setColor)
public:
    explicit SymbolImage(const QString& symbol = {}, int pixelSize = 16, QWidget* parent = nullptr);

    QString symbolName() const { return symbol_; }
    void setSymbolName(const QString& symbol);
    QColor color() const { return color_; }
    void setColor(const QColor& color);
    int pixelSize() const { return pixelSize_; }
    void setPixelSize(int pixelSize);

private:
    void render();

    QString symbol_;
    QColor color_;
    int pixelSize_;
};

} // namespace zd::ui
