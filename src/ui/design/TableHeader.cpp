#include "ui/design/TableHeader.h"

#include "ui/design/ElidedLabel.h"
#include "ui/design/TextFit.h"

#include <QHelpEvent>
#include <QItemSelectionModel>
#include <QPainter>
#include <QStyleOptionHeader>

namespace zd::ui {

TableHeader::TableHeader(QWidget* parent)
    : QHeaderView(Qt::Horizontal, parent)
{
    setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
}

void TableHeader::setSelectionModel(QItemSelectionModel* selectionModel)
{
    // The header's own selection is the one QHeaderView makes, with itself as its parent, for each
    // model it is given.
    const bool tables = selectionModel && selectionModel->parent() != this;
    if (tables && !highlightSections() && this->selectionModel() && this->selectionModel()->model() == selectionModel->model())
        return;
    QHeaderView::setSelectionModel(selectionModel);
}

QString TableHeader::title(int logicalIndex) const
{
    return model() ? model()->headerData(logicalIndex, orientation(), Qt::DisplayRole).toString() : QString();
}

QString TableHeader::titleIn(int logicalIndex, int width) const
{
    return TextFit::elided(title(logicalIndex), font(), width - 2 * titlePadding);
}

int TableHeader::wholeWidth(int logicalIndex) const
{
    return TextFit::width(title(logicalIndex), font()) + 2 * titlePadding;
}

QString TableHeader::shownTitle(int logicalIndex) const
{
    return titleIn(logicalIndex, sectionSize(logicalIndex));
}

// The style draws the section without its title (Qt's own label cuts titles that would fit, by
// taking the margins off twice); the title is drawn here, in the width that was measured.
void TableHeader::paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const
{
    if (!rect.isValid())
        return;
    QStyleOptionHeader option;
    initStyleOption(&option);
    initStyleOptionForIndex(&option, logicalIndex);
    option.rect = rect;
    option.text.clear();
    painter->save();
    // The style puts back the clip it found, an empty one when there was none: nothing drawn after
    // it would show.
    style()->drawControl(QStyle::CE_Header, &option, painter, this);
    painter->restore();
    painter->save();
    painter->setFont(font());
    painter->setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText));
    painter->drawText(rect.adjusted(titlePadding, 0, -titlePadding, 0),
                      int(defaultAlignment()) | Qt::TextSingleLine, titleIn(logicalIndex, rect.width()));
    painter->restore();
}

bool TableHeader::viewportEvent(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        const int logical = logicalIndexAt(static_cast<QHelpEvent*>(event)->pos());
        if (logical >= 0 && showWholeTextTip(event, viewport(), shownTitle(logical), title(logical)))
            return true;
    }
    return QHeaderView::viewportEvent(event);
}

} // namespace zd::ui
