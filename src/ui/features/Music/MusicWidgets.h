#pragma once

#include <QColor>
#include <QString>

class QGroupBox;
class QToolButton;
class QWidget;

namespace zd::ui {

class SymbolTile;

// Small pieces the beat screens share.
namespace MusicWidgets {

// A flat button showing a system symbol; the symbol stays readable as the property "symbolName".
QToolButton* symbolButton(const QString& symbol, const QColor& color, int pixelSize, QWidget* parent);
void setSymbol(QToolButton* button, const QString& symbol, const QColor& color, int pixelSize);

// The 52-point "waveform" tile of beat and trackout rows, in the accent colour.
SymbolTile* waveformTile(QWidget* parent);

// A thin separating line, horizontal or vertical.
QWidget* hairline(Qt::Orientation orientation, QWidget* parent);

// A titled group of the detail screens.
QGroupBox* group(const QString& title, QWidget* parent);

} // namespace MusicWidgets

} // namespace zd::ui
