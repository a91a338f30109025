#pragma once

#include <QMargins>
#include <QRect>
#include <QSize>

class QApplication;
class QWidget;

namespace zd::ui::SheetPlacement {

// The main window's content at its least size. No sheet is larger, so that every sheet, its title
// bar included, stands inside the smallest main window; a sheet whose content needs more scrolls it.
inline constexpr QSize largestSheet { 1080, 680 };

// Where a sheet's frame goes: centred on its parent window's frame where that fits, otherwise moved
// (and, larger than the screen, shrunk) into the available area of the parent's screen, so that its
// title bar and its edges can always be reached. `frame` is the window system's frame around
// `content`; the result is the frame's rectangle.
QRect placed(const QRect& parentFrame, const QSize& content, const QMargins& frame, const QRect& available);

// Places a sheet that is not shown yet as above, on the screen of the window it belongs to, before
// Qt centres it by itself without regard to the screen's edges. A sheet without a parent stays
// where the window system puts it.
void placeOnScreen(QWidget& sheet);

// Places every sheet (a dialog that belongs to a window) as placeOnScreen does, each time it is
// shown: Qt's own centring raises a sheet by its title bar, so that one as tall as the smallest
// main window stood out above the window's title bar. Installed once per application.
void placeEverySheet(QApplication& application);

} // namespace zd::ui::SheetPlacement
