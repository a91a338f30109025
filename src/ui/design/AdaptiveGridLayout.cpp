/*
 * Lays out cards through one shared pass, arrange(), that either measures or places.
 * heightForWidth() runs it without applying and setGeometry() runs it again to move the items, so
 * the height reported and the height used agree at the same width. The column count is not stored
 * but worked out from the current items, and hidden items take no cell.
 */
#include "ui/design/AdaptiveGridLayout.h"

#include <QWidget>

#include <algorithm>

namespace zd::ui {

AdaptiveGridLayout::AdaptiveGridLayout(int minimumColumnWidth, int columnSpacing, int rowSpacing, QWidget* parent)
    : QLayout(parent)
    , minimumColumnWidth_(minimumColumnWidth)
    , columnSpacing_(columnSpacing)
    , rowSpacing_(rowSpacing)
{
    setContentsMargins(0, 0, 0, 0);
}

AdaptiveGridLayout::~AdaptiveGridLayout()
{
    // The layout owns its items, and QLayout's destructor does not delete them.
    for (QLayoutItem* item : items_)
        delete item;
}

int AdaptiveGridLayout::narrowestColumn() const
{
    int narrowest = minimumColumnWidth_;
    for (const QLayoutItem* item : items_)
        if (!item->isEmpty())
            narrowest = std::max(narrowest, item->minimumSize().width());
    return narrowest;
}

int AdaptiveGridLayout::columnsFor(int width) const
{
    // n columns have only n - 1 gaps, so one gap is added to the width before dividing: with 200
    // px columns and 16 px gaps, 640 gives 656 / 216 = 3. A width too small for one column still
    // gives 1, which keeps arrange() from dividing by zero.
    return std::max(1, (width + columnSpacing_) / (narrowestColumn() + columnSpacing_));
}

void AdaptiveGridLayout::addItem(QLayoutItem* item) { items_.push_back(item); }
int AdaptiveGridLayout::count() const { return static_cast<int>(items_.size()); }

QLayoutItem* AdaptiveGridLayout::itemAt(int index) const
{
    return index >= 0 && index < count() ? items_[static_cast<size_t>(index)] : nullptr;
}

QLayoutItem* AdaptiveGridLayout::takeAt(int index)
{
    // Qt walks a layout until it gets null, so an index out of range must return null. A taken
    // item belongs to the caller.
    if (index < 0 || index >= count())
        return nullptr;
    QLayoutItem* item = items_[static_cast<size_t>(index)];
    items_.erase(items_.begin() + index);
    return item;
}

Qt::Orientations AdaptiveGridLayout::expandingDirections() const { return Qt::Horizontal; }
bool AdaptiveGridLayout::hasHeightForWidth() const { return true; }

int AdaptiveGridLayout::heightForWidth(int width) const
{
    const QMargins margins = contentsMargins();
    return arrange(QRect(0, 0, width - margins.left() - margins.right(), 0), false) + margins.top() + margins.bottom();
}

QSize AdaptiveGridLayout::sizeHint() const
{
    const int columns = std::max(1, std::min(count(), 3));
    const int width = columns * narrowestColumn() + (columns - 1) * columnSpacing_;
    return QSize(width, heightForWidth(width));
}

QSize AdaptiveGridLayout::minimumSize() const
{
    // One card's least size: the height the cards take at a width comes from heightForWidth(),
    // and a minimum of every card stacked in one column would leave a page that holds the grid
    // a column's height of blank below it at any width.
    QSize least(narrowestColumn(), 0);
    for (const QLayoutItem* item : items_)
        if (!item->isEmpty())
            least = least.expandedTo(item->minimumSize());
    const QMargins margins = contentsMargins();
    return least.grownBy(margins);
}

void AdaptiveGridLayout::setGeometry(const QRect& rect)
{
    QLayout::setGeometry(rect);
    arrange(rect.marginsRemoved(contentsMargins()), true);
}

int AdaptiveGridLayout::arrange(const QRect& rect, bool apply) const
{
    std::vector<QLayoutItem*> shown;
    std::copy_if(items_.begin(), items_.end(), std::back_inserter(shown), [](QLayoutItem* item) { return !item->isEmpty(); });
    // Without this return the last line would give a height of minus one row gap.
    if (shown.empty())
        return 0;
    const int columns = columnsFor(rect.width());
    // Whole pixels only: 640 wide with three columns and 16 px gaps gives 608 / 3 = 202, and the 2
    // px left over stay blank at the right.
    const int columnWidth = std::max(1, (rect.width() - (columns - 1) * columnSpacing_) / columns);
    int y = rect.top();
    for (size_t first = 0; first < shown.size(); first += size_t(columns)) {
        const size_t end = std::min(shown.size(), first + size_t(columns));
        int rowHeight = 0;
        for (size_t i = first; i < end; ++i) {
            QLayoutItem* item = shown[i];
            rowHeight = std::max(rowHeight, item->hasHeightForWidth() ? item->heightForWidth(columnWidth) : item->sizeHint().height());
        }
        if (apply) {
            for (size_t i = first; i < end; ++i) {
                const int x = rect.left() + int(i - first) * (columnWidth + columnSpacing_);
                shown[i]->setGeometry(QRect(x, y, columnWidth, rowHeight));
            }
        }
        y += rowHeight + rowSpacing_;
    }
    // The loop adds a gap after the last row too, which is taken off here.
    return y - rowSpacing_ - rect.top();
}

} // namespace zd::ui
