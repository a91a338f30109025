#pragma once

#include <QWidget>

namespace zd::ui {

// A system symbol in the accent colour on a rounded tile of the accent colour at low opacity, as
// the metric cards and library headers show it. Follows palette changes. The symbol name is
// readable as the property "symbolName".
class SymbolTile : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QString symbolName READ symbolName WRITE setSymbolName)
public:
    struct Look {
        int symbolPixelSize = 16;
        int padding = 10;          // around the symbol, when `side` is 0
        int side = 0;              // a fixed square side instead of the padding
        double cornerRadius = 12;
        double backgroundOpacity = 0.12;
    };

    explicit SymbolTile(const QString& symbol, const Look& look, QWidget* parent = nullptr);
    explicit SymbolTile(const QString& symbol, QWidget* parent = nullptr);

    QString symbolName() const { return symbol_; }
    void setSymbolName(const QString& symbol);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString symbol_;
    Look look_;
};

} // namespace zd::ui
