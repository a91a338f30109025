/*
 * Shows a label's text on one line, cut to the width it has, while text() keeps the whole.
 * Painting and the tool tip both work from shownText(), so the tip appears exactly when the drawn
 * text differs from the full one.
 */
#include "ui/design/ElidedLabel.h"

#include "ui/design/TextFit.h"

#include <QEvent>
#include <QHelpEvent>
#include <QPainter>
#include <QStyle>
#include <QToolTip>

namespace zd::ui {

ElidedLabel::ElidedLabel(const QString& text, Qt::TextElideMode mode, QWidget* parent)
    : QLabel(text, parent)
    , mode_(mode)
{
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

QString ElidedLabel::shownText() const
{
    return TextFit::elided(text(), font(), contentsRect().width(), mode_);
}

QSize ElidedLabel::minimumSizeHint() const
{
    // QLabel would ask for the width of the whole text here; four ellipses let a layout squeeze
    // the label far below that.
    const QMargins margins = contentsMargins();
    return { margins.left() + margins.right() + fontMetrics().horizontalAdvance(QStringLiteral("…")) * 4,
             QLabel::minimumSizeHint().height() };
}

void ElidedLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // The frame and a style sheet's box are drawn by the widget's style as for any label.
    drawFrame(&painter);
    style()->drawItemText(&painter, contentsRect(), int(alignment()) | Qt::TextSingleLine, palette(), isEnabled(),
                          shownText(), foregroundRole());
}

bool ElidedLabel::event(QEvent* event)
{
    return showWholeTextTip(event, this, shownText(), text()) || QLabel::event(event);
}

bool showWholeTextTip(QEvent* event, QWidget* widget, const QString& shown, const QString& whole)
{
    if (event->type() != QEvent::ToolTip || !widget->toolTip().isEmpty())
        return false;
    // A tip left from before the widget had room for its text is taken down.
    if (shown != whole)
        QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), whole, widget);
    else
        QToolTip::hideText();
    return true;
}

} // namespace zd::ui
