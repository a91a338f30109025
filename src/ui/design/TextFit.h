#pragma once

#include <QFont>
#include <QString>

namespace zd::ui::TextFit {

// The width one line of text takes in a font, rounded up: a box this wide shows all of it. (The
// integer advance of QFontMetrics is rounded to the nearest pixel, so a box of that width may be
// a fraction too narrow and the text would be cut.)
int width(const QString& text, const QFont& font);

// One line of text as it is shown in `width` pixels: whole when it fits, measured exactly, else
// cut with "…" where `mode` says.
QString elided(const QString& text, const QFont& font, int width, Qt::TextElideMode mode = Qt::ElideRight);

} // namespace zd::ui::TextFit
