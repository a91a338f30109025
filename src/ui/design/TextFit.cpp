/*
 * Measures text in fractional pixels in both functions, so a box made by width() passes the fit
 * test in elided() uncut.
 */
#include "ui/design/TextFit.h"

#include <QFontMetricsF>

#include <cmath>

namespace zd::ui::TextFit {

int width(const QString& text, const QFont& font)
{
    return int(std::ceil(QFontMetricsF(font).horizontalAdvance(text)));
}

QString elided(const QString& text, const QFont& font, int width, Qt::TextElideMode mode)
{
    const QFontMetricsF metrics(font);
    if (metrics.horizontalAdvance(text) <= width)
        return text;
    return metrics.elidedText(text, mode, width);
}

} // namespace zd::ui::TextFit
