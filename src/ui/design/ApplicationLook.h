#pragma once

#include <QPalette>

class QApplication;
class QComboBox;

namespace zd::ui {

// The one look of the application, whatever the desktop: the Fusion style (its scroll bars with a
// handle that stands out from the track) with a fixed light palette tinted with the accent colour,
// the freedesktop icon theme for the design's symbols.
// Follows InterfaceTheme::shared() so that a palette change re-tints every window at once.
// A picker (`QComboBox`) of more than `menuEntries` entries drops a list that scrolls instead of
// Fusion's menu of every entry.
void applyApplicationLook(QApplication& app);
inline constexpr int menuEntries = 64;

// Marks a picker that may come to hold many entries after it first opened (the store's records,
// filled while it shows): it drops a list that scrolls whatever it holds. Qt decides a picker's
// scroll bar once, when its list is made, by the look it has then.
void dropAList(QComboBox& picker);
inline constexpr const char* longListProperty = "zdLongList";

// The freedesktop icon theme the design's symbols are drawn with (part of the look above; test
// programs load it alone, so that screens show their symbols without taking the whole look).
void useIconTheme();

// The light palette with the given accent as highlight and link colour.
QPalette lightPalette(const QColor& accent);

} // namespace zd::ui
