/*
 * Builds the label as a child of its parent and colours its text through a changed copy of the
 * label's own palette.
 */
#include "ui/design/PlainLabel.h"

#include <QLabel>

namespace zd::ui {

QLabel* plainLabel(const QString& text, const QFont& font, const QColor& colour, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
    return label;
}

} // namespace zd::ui
