#include "ui/design/GrowingTextField.h"

#include <QAbstractTextDocumentLayout>
#include <QPlainTextDocumentLayout>
#include <QTextBlock>
#include <QTextLayout>

#include <algorithm>

namespace zd::ui {

GrowingTextField::GrowingTextField(const QString& placeholder, int minimumLines, int maximumLines, QWidget* parent)
    : QPlainTextEdit(parent)
    , minimumLines_(minimumLines)
    , maximumLines_(maximumLines)
    , visibleLines_(minimumLines)
{
    setPlaceholderText(placeholder);
    setTabChangesFocus(true);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(this, &QPlainTextEdit::textChanged, this, &GrowingTextField::fitHeight);
    fitHeight();
}

void GrowingTextField::setText(const QString& text)
{
    if (text != toPlainText())
        setPlainText(text);
}

QSize GrowingTextField::sizeHint() const
{
    const int frame = 2 * frameWidth() + static_cast<int>(2 * document()->documentMargin());
    return { QPlainTextEdit::sizeHint().width(), visibleLines_ * fontMetrics().lineSpacing() + frame + 2 };
}

void GrowingTextField::resizeEvent(QResizeEvent* event)
{
    QPlainTextEdit::resizeEvent(event);
    fitHeight();
}

void GrowingTextField::changeEvent(QEvent* event)
{
    QPlainTextEdit::changeEvent(event);
    // Another font gives the lines another height.
    if (event->type() == QEvent::FontChange)
        fitHeight();
}

void GrowingTextField::fitHeight()
{
    // The lines as wrapped at the current width, every block counted with its wrapped lines. A
    // block is laid out only when first painted, so a pasted text would count as one line each:
    // blocks are laid out here, as far as the count can change the height.
    const auto* layout = qobject_cast<QPlainTextDocumentLayout*>(document()->documentLayout());
    int lines = 0;
    for (QTextBlock block = document()->begin(); block.isValid() && lines <= maximumLines_; block = block.next()) {
        if (layout)
            layout->ensureBlockLayout(block);
        lines += std::max(1, block.layout() ? block.layout()->lineCount() : 1);
    }
    // The scroll bar shows that lines are hidden, also when the line past the bound, typed or
    // wrapped one at a time, leaves the height as it was.
    const Qt::ScrollBarPolicy bar = lines > maximumLines_ ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff;
    if (verticalScrollBarPolicy() != bar)
        setVerticalScrollBarPolicy(bar);
    const int wanted = std::clamp(lines, minimumLines_, maximumLines_);
    if (wanted == visibleLines_ && height() == sizeHint().height())
        return;
    visibleLines_ = wanted;
    setFixedHeight(sizeHint().height());
}

} // namespace zd::ui
