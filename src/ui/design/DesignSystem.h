#pragma once

#include "store/Value.h"

#include <QColor>
#include <QFont>
#include <QLocale>
#include <QString>

namespace zd::ui {

// The three fixed design colours.
namespace DS {
const QColor& canvas();    // pale blue: the sidebar, the sign-in panel and other side panels
const QColor& lavender();  // pale lavender tile background
const QColor& ink();       // near-black: primary buttons, selected sidebar rows, strokes

// Text in the secondary style (labels under a value, captions, group titles).
const QColor& secondaryText();
// Warnings and failures shown as text ("in orange"): an orange dark enough to be read.
const QColor& warningText();
// The background of the detail area beside the sidebar.
const QColor& detailBackground();

// The system font at a size in logical pixels (the design's points) and weight.
QFont font(double pixelSize, QFont::Weight weight = QFont::Normal);
// The caption, callout and title-3 text styles.
QFont captionFont();
QFont calloutFont();
QFont title3Font();

// `color` with the given opacity (0..1).
QColor withOpacity(const QColor& color, double opacity);

// Legible text: the contrast of two colours as WCAG 2 defines it (relative luminance of sRGB,
// (lighter + 0.05) / (darker + 0.05)), from 1 to 21. Colours with opacity are first laid over the
// other, which must be opaque.
double contrast(const QColor& text, const QColor& background);
// `color` laid over an opaque `background`: the opaque colour the eye sees.
QColor over(const QColor& color, const QColor& background);
// The least contrast any text has on its background.
constexpr double minimumTextContrast = 4.5;
// Text meant in `color` on `background`: the colour itself when it reads at the minimum contrast,
// else the nearest shade of it towards black (or white, on a dark background) that does. Accent
// palettes such as "Лайм" are too light to be read on white as they are.
QColor readable(const QColor& color, const QColor& background);
// Text on a surface filled with the accent: white where white reads on it, else black.
QColor onAccent(const QColor& accent);
} // namespace DS

// A decimal amount as a euro amount in the notation of the user's system locale (grouping,
// decimal sign and symbol position follow that locale, not the application's "ru_RU").
QString money(const Decimal& amount);
// Same, with an explicit locale (the system locale is what `money` uses).
QString money(const Decimal& amount, const QLocale& locale);

} // namespace zd::ui
