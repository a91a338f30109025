/*
 * Draws one line of text at the largest whole pixel size that fits the label, and elides it when
 * even the smallest size is too wide. The size is worked out anew from base_ in each paint, so a
 * resize or a new text leaves no cached size to refresh.
 */
#include "ui/design/ShrinkingLabel.h"

#include "ui/design/TextFit.h"

#include <QPainter>

namespace zd::ui {

ShrinkingLabel::ShrinkingLabel(const QString& text, const QFont& font, double minimumScale, QWidget* parent)
    : QLabel(text, parent)
    , base_(font)
    , minimumScale_(minimumScale)
{
    setTextFormat(Qt::PlainText);
    setFont(font);
    // Ignored lets a layout squeeze the label below the width of its text, which is what makes the
    // font shrink.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
}

void ShrinkingLabel::keepWhole()
{
    keepsWhole_ = true;
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    updateGeometry();
}

int ShrinkingLabel::textWidth(int pixelSize) const
{
    QFont font = base_;
    font.setPixelSize(pixelSize);
    const QMargins margins = contentsMargins();
    return TextFit::width(text(), font) + margins.left() + margins.right();
}

QSize ShrinkingLabel::sizeHint() const
{
    if (!keepsWhole_)
        return QLabel::sizeHint();
    return {textWidth(base_.pixelSize()), QFontMetrics(base_).height()};
}

QSize ShrinkingLabel::minimumSizeHint() const
{
    if (!keepsWhole_)
        return {0, QFontMetrics(base_).height()};
    return {textWidth(qMax(1, qRound(base_.pixelSize() * minimumScale_))), QFontMetrics(base_).height()};
}

// Needs a base font sized in pixels, since pixelSize() is -1 for one sized in points. With 20 px
// and a scale of 0.7 the loop measures 20 down to 15 and then returns 14 unmeasured, so the text
// may still be too wide there.
int ShrinkingLabel::fittedPixelSize() const
{
    const int full = base_.pixelSize();
    const int smallest = qMax(1, qRound(full * minimumScale_));
    const int width = contentsRect().width();
    QFont font = base_;
    for (int size = full; size > smallest; --size) {
        font.setPixelSize(size);
        if (TextFit::width(text(), font) <= width)
            return size;
    }
    return smallest;
}

void ShrinkingLabel::paintEvent(QPaintEvent*)
{
    QFont font = base_;
    font.setPixelSize(fittedPixelSize());
    QPainter painter(this);
    painter.setFont(font);
    painter.setPen(palette().color(foregroundRole()));
    painter.drawText(contentsRect(), Qt::AlignLeft | Qt::AlignVCenter, TextFit::elided(text(), font, contentsRect().width()));
}

} // namespace zd::ui
