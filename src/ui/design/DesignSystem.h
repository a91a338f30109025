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
} // namespace DS

// A decimal amount as a euro amount in the notation of the user's system locale (grouping,
// decimal sign and symbol position follow that locale, not the application's "ru_RU").
QString money(const Decimal& amount);
// Same, with an explicit locale (the system locale is what `money` uses).
QString money(const Decimal& amount, const QLocale& locale);

} // namespace zd::ui
