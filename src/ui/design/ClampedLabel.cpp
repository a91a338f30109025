/*
 * Draws plain text wrapped to the widget's width, with an ellipsis where the line limit cuts it.
 * One function lays the text out for a given width, and painting, shownLines() and the height all
 * go through it, so the height reserved matches the lines drawn. Nothing is cached: each call lays
 * the text out afresh from the current text, font and limit.
 */
#include "ui/design/ClampedLabel.h"

#include <QEvent>
#include <QPainter>
#include <QTextLayout>

namespace zd::ui {

ClampedLabel::ClampedLabel(const QString& text, int maximumLines, QWidget* parent)
    : QWidget(parent)
    , text_(text)
    , maximumLines_(std::max(1, maximumLines))
    , color_(palette().color(QPalette::WindowText))
{
    // Without this flag a layout would not ask for heightForWidth() and the label could not grow
    // as it narrows.
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void ClampedLabel::setText(const QString& text)
{
    text_ = text;
    // New text may wrap to another number of lines, so the layout must ask for the size again; a
    // new colour needs only a repaint.
    updateGeometry();
    update();
}

void ClampedLabel::setColor(const QColor& color)
{
    color_ = color;
    update();
}

QStringList ClampedLabel::linesFor(int width) const
{
    QStringList out;
    if (text_.isEmpty() || width <= 0)
        return out;
    QString display = text_;
    // QTextLayout breaks a line at a line separator, not at '\n'. One character replaces one, so
    // the positions used below still match.
    display.replace(u'\n', QChar::LineSeparator);
    QTextLayout layout(display, font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    bool cut = false;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        // One line past the limit is created just to learn whether text is left: with a limit of
        // 2, a valid third line sets the cut.
        if (out.size() == maximumLines_) {
            cut = true;
            break;
        }
        out.append(display.mid(line.textStart(), line.textLength()).remove(QChar::LineSeparator));
    }
    layout.endLayout();
    if (cut) {
        // The rest of the text runs on from the last line and is cut there with an ellipsis.
        QString last = out.takeLast() + QChar(u'\u2026');
        out.append(fontMetrics().elidedText(last, Qt::ElideRight, width));
        if (!out.last().endsWith(QChar(u'\u2026')))
            out.last() += QChar(u'\u2026');
    }
    return out;
}

QStringList ClampedLabel::shownLines() const { return linesFor(width()); }

int ClampedLabel::heightForWidth(int width) const
{
    return static_cast<int>(linesFor(width).size()) * fontMetrics().lineSpacing();
}

QSize ClampedLabel::sizeHint() const
{
    const int width = std::max(200, fontMetrics().horizontalAdvance(text_.left(60)));
    return { width, heightForWidth(width) };
}

QSize ClampedLabel::minimumSizeHint() const { return { 40, fontMetrics().lineSpacing() }; }

void ClampedLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setPen(color_);
    painter.setFont(font());
    const int spacing = fontMetrics().lineSpacing();
    int y = 0;
    for (const QString& line : shownLines()) {
        painter.drawText(QRect(0, y, width(), spacing), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, line);
        y += spacing;
    }
}

void ClampedLabel::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::FontChange)
        updateGeometry();
    QWidget::changeEvent(event);
}

} // namespace zd::ui
