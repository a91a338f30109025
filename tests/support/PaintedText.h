#pragma once

#include <QRect>
#include <QSize>
#include <QStringList>

#include <functional>

class QImage;
class QLabel;
class QPainter;
class QWidget;

namespace zd::test {

// What a screen shows as text, read from its painting rather than from its state: the lines of
// text a widget draws (its children too), each the runs of text drawn one after another on one
// baseline. A badge cut to "Depo…" reads "Depo…" here, however whole its label's text() is, and a
// run that its widget or its clip cuts off is not read at all.
QStringList paintedLines(QWidget& widget);
// The same for whatever `paint` draws on a surface of `size` (a delegate's paint()).
QStringList paintedLines(const QSize& size, const std::function<void(QPainter&)>& paint);

// Whether a label has the room its whole text needs: a one-line label its full width (measured
// exactly), a wrapping one the height of all its lines at its width. A label squeezed by its
// layout below that shows only part of its text.
bool showsAllOf(const QLabel& label);

// How well text stands out in an area of a picture: the contrast (WCAG 2) between the area's most
// common colour, taken as its background, and the pixel that differs most from it. Text drawn in
// the background's own colour, or hidden by it, gives about 1.
double strongestContrast(const QImage& image, const QRect& area);

} // namespace zd::test
