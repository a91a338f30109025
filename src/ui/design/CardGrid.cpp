#include "ui/design/CardGrid.h"

#include <QScrollBar>
#include <QStyle>

#include <algorithm>

namespace zd::ui {

CardGrid::CardGrid(const Metrics& metrics, QWidget* parent)
    : QListView(parent)
    , metrics_(metrics)
{
    setViewMode(QListView::ListMode);
    setFlow(QListView::LeftToRight);
    setWrapping(true);
    setResizeMode(QListView::Adjust);
    setMovement(QListView::Static);
    setUniformItemSizes(true);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
    setGridSize(cellAt(metrics_.narrowest));
}

int CardGrid::columnsAt(int width) const
{
    return std::max(1, width / std::max(1, metrics_.narrowest));
}

QSize CardGrid::cellAt(int width) const
{
    int cell = std::max(metrics_.narrowest, width / columnsAt(width));
    if (metrics_.widest > 0)
        cell = std::min(cell, metrics_.widest);
    return { cell, metrics_.height };
}

int CardGrid::columns() const
{
    return std::max(1, viewport()->width() / std::max(1, gridSize().width()));
}

QSize CardGrid::cellFor(const QStyleOptionViewItem& option, const QSize& fallback)
{
    const auto* grid = qobject_cast<const CardGrid*>(option.widget);
    return grid ? grid->gridSize() : fallback;
}

void CardGrid::fit()
{
    // The scroll bar is shown by this grid, not by the list view: only when the cards, laid out on
    // the whole width, are taller than the view.
    const int extent = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, verticalScrollBar());
    QSize whole = maximumViewportSize();
    if (verticalScrollBarPolicy() == Qt::ScrollBarAlwaysOn)
        whole.rwidth() += extent;
    const int count = model() ? model()->rowCount(rootIndex()) : 0;
    const int rows = (count + columnsAt(whole.width() - 1) - 1) / columnsAt(whole.width() - 1);
    const bool scrolls = rows * metrics_.height > whole.height();
    const Qt::ScrollBarPolicy policy = scrolls ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff;
    if (verticalScrollBarPolicy() != policy)
        setVerticalScrollBarPolicy(policy);
    // The list view starts a new row when a cell would reach the last pixel of its width.
    const QSize cell = cellAt((scrolls ? whole.width() - extent : whole.width()) - 1);
    if (gridSize() != cell)
        setGridSize(cell);
}

void CardGrid::doItemsLayout()
{
    fit();
    QListView::doItemsLayout();
}

void CardGrid::resizeEvent(QResizeEvent* event)
{
    QListView::resizeEvent(event);
    fit();
}

} // namespace zd::ui
