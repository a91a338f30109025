#include "ui/design/ClampedText.h"

#include <QPainter>
#include <QTextLayout>

#include <algorithm>

namespace zd::ui {

namespace {

constexpr int hintWidth = 200;

// Whether the text, having no break of its own, fits the width as it stands: then it is its one
// line, as a layout would find at several times the cost (a list of cards sizes every row with it).
// The widest ink a glyph puts past its advance is counted, as the layout counts it at a line's end.
bool fitsOnOneLine(const QString& text, const QFont& font, int width)
{
    for (const QChar c : text) {
        if (c.unicode() < 0x20 || c == QChar::LineSeparator || c == QChar::ParagraphSeparator || c.unicode() == 0x85)
            return false;
    }
    const QFontMetricsF metrics(font);
    return metrics.horizontalAdvance(text) - std::min<qreal>(0, metrics.minRightBearing()) <= width;
}

} // namespace

QString ClampedText::lastLine(const QString& text, const QTextLine& line, const QFontMetrics& metrics, int width)
{
    const QString own = text.mid(line.textStart(), line.textLength()).trimmed();
    if (text.mid(line.textStart() + line.textLength()).trimmed().isEmpty())
        return own;
    // The text goes on, after a line break of its own too: the reader must see that it was cut.
    const QString marked = own + QChar(0x2026);
    if (metrics.horizontalAdvance(marked) <= width)
        return marked;
    QString rest = text.mid(line.textStart()).trimmed();
    rest.replace(QChar::LineSeparator, QLatin1Char(' '));
    return metrics.elidedText(rest, Qt::ElideRight, width);
}

ClampedText::ClampedText(const QString& text, const QFont& font, int maximumLines, QWidget* parent)
    : QWidget(parent)
    , text_(text)
    , maximumLines_(qMax(1, maximumLines))
{
    setFont(font);
    setAccessibleName(text);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void ClampedText::setText(const QString& text)
{
    if (text == text_)
        return;
    text_ = text;
    setAccessibleName(text);
    updateGeometry();
    update();
}

QStringList ClampedText::lines(int width) const
{
    return lines(text_, font(), width, maximumLines_);
}

QStringList ClampedText::lines(const QString& source, const QFont& font, int width, int maximumLines)
{
    // A line break of the text stays one; a word longer than the width is broken inside, so a
    // long link never runs past the edge.
    if (fitsOnOneLine(source, font, width))
        return {source.trimmed()};
    const int lineLimit = qMax(1, maximumLines);
    const QFontMetrics metrics(font);
    QString text = source;
    text.replace(QLatin1Char('\n'), QChar::LineSeparator);
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);

    QStringList result;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        if (result.size() == lineLimit - 1) {
            result << lastLine(text, line, metrics, width);
            break;
        }
        result << text.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    if (result.isEmpty())
        result << QString();
    return result;
}

int ClampedText::heightForWidth(int width) const
{
    return int(lines(width).size()) * fontMetrics().lineSpacing();
}

QSize ClampedText::sizeHint() const
{
    return {hintWidth, heightForWidth(hintWidth)};
}

QSize ClampedText::minimumSizeHint() const
{
    return {0, fontMetrics().lineSpacing()};
}

void ClampedText::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::WindowText));
    const int step = fontMetrics().lineSpacing();
    int y = 0;
    for (const QString& line : lines(width())) {
        painter.drawText(QRect(0, y, width(), step), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine | Qt::TextDontClip, line);
        y += step;
    }
}

} // namespace zd::ui
