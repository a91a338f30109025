/*
 * Wraps layout items into rows, left to right, starting a new row when the next item no longer
 * fits the width. One routine, arrange(), does both the measuring and the placing, so the height
 * reported for a width matches the rows later laid out at that width. The size hint assumes a
 * single row, while the minimum size lets the layout shrink to its widest visible item.
 */
#include "ui/design/FlowLayout.h"

#include <QWidget>

#include <algorithm>

namespace zd::ui {

FlowLayout::FlowLayout(int horizontalSpacing, int verticalSpacing, QWidget* parent)
    : QLayout(parent)
    , horizontalSpacing_(horizontalSpacing)
    , verticalSpacing_(verticalSpacing)
{
}

FlowLayout::~FlowLayout()
{
    // The layout owns its items until takeAt() hands one back.
    for (QLayoutItem* item : items_)
        delete item;
}

void FlowLayout::addItem(QLayoutItem* item) { items_.push_back(item); }
int FlowLayout::count() const { return static_cast<int>(items_.size()); }

QLayoutItem* FlowLayout::itemAt(int index) const
{
    return index >= 0 && index < count() ? items_[static_cast<size_t>(index)] : nullptr;
}

QLayoutItem* FlowLayout::takeAt(int index)
{
    // Null past the end is how Qt's take-until-null loops know to stop.
    if (index < 0 || index >= count())
        return nullptr;
    QLayoutItem* item = items_[static_cast<size_t>(index)];
    items_.erase(items_.begin() + index);
    return item;
}

Qt::Orientations FlowLayout::expandingDirections() const { return {}; }
bool FlowLayout::hasHeightForWidth() const { return true; }

int FlowLayout::heightForWidth(int width) const
{
    const QMargins margins = contentsMargins();
    // The height stays 0 because arrange() reads only the left, top and width of its rectangle.
    const QRect row(0, 0, width - margins.left() - margins.right(), 0);
    int height = arrange(row, false);
    if (reservesHiddenItems_)
        height = std::max(height, arrange(row, false, true));
    return height + margins.top() + margins.bottom();
}

QSize FlowLayout::sizeHint() const
{
    // All items on one row.
    int width = 0;
    int height = 0;
    int shown = 0;
    for (const QLayoutItem* item : items_) {
        if (item->isEmpty())
            continue;
        width += item->sizeHint().width();
        height = std::max(height, item->sizeHint().height());
        ++shown;
    }
    // Gaps lie between items only; the max keeps an empty layout from subtracting one.
    width += std::max(0, shown - 1) * horizontalSpacing_;
    const QMargins margins = contentsMargins();
    return QSize(width, height).grownBy(margins);
}

QSize FlowLayout::minimumSize() const
{
    // The widest item alone on a row.
    QSize least;
    for (const QLayoutItem* item : items_)
        if (!item->isEmpty())
            least = least.expandedTo(item->minimumSize());
    return least.grownBy(contentsMargins());
}

void FlowLayout::setGeometry(const QRect& rect)
{
    QLayout::setGeometry(rect);
    arrange(rect.marginsRemoved(contentsMargins()), true);
}

int FlowLayout::arrange(const QRect& rect, bool apply, bool withHidden) const
{
    std::vector<QLayoutItem*> shown;
    // Spacers count as empty and have no widget, so they are left out even when hidden items are
    // counted.
    std::copy_if(items_.begin(), items_.end(), std::back_inserter(shown),
                 [withHidden](QLayoutItem* item) { return !item->isEmpty() || (withHidden && item->widget()); });
    if (shown.empty())
        return 0;
    // A hidden widget's item reports no size; its widget still knows the one it would take.
    const auto hintOf = [](const QLayoutItem* item) {
        return item->isEmpty() && item->widget() ? item->widget()->sizeHint() : item->sizeHint();
    };
    const auto leastOf = [](const QLayoutItem* item) {
        return item->isEmpty() && item->widget() ? item->widget()->minimumSizeHint() : item->minimumSize();
    };
    // Items are taken at their preferred widths, never wider than the row.
    const auto widthOf = [&](const QLayoutItem* item) {
        // The upper bound is raised to the item's minimum because std::clamp needs low <= high: a
        // minimum of 120 in a row of 100 gives 120, which overruns the row.
        return std::clamp(hintOf(item).width(), leastOf(item).width(), std::max(leastOf(item).width(), rect.width()));
    };
    int y = rect.top();
    size_t first = 0;
    while (first < shown.size()) {
        // The items of this row: as many as fit, at least one.
        size_t end = first + 1;
        int used = widthOf(shown[first]);
        // With spacing 8 and a row of 200, widths 80 and 60 use 148; a third of 50 would need 206,
        // so it starts the next row.
        while (end < shown.size() && used + horizontalSpacing_ + widthOf(shown[end]) <= rect.width()) {
            used += horizontalSpacing_ + widthOf(shown[end]);
            ++end;
        }
        int rowHeight = 0;
        for (size_t i = first; i < end; ++i)
            rowHeight = std::max(rowHeight, hintOf(shown[i]).height());
        if (apply) {
            int x = rect.left();
            for (size_t i = first; i < end; ++i) {
                const int width = widthOf(shown[i]);
                const bool trailing = lastItemTrailing_ && i + 1 == shown.size();
                // QRect::right() is left + width - 1, hence the + 1. The max keeps the item from
                // sliding over its neighbour.
                const int left = trailing ? std::max(x, rect.right() + 1 - width) : x;
                shown[i]->setGeometry(QRect(left, y, width, rowHeight));
                x = left + width + horizontalSpacing_;
            }
        }
        y += rowHeight + verticalSpacing_;
        first = end;
    }
    // Each row added a gap below itself, so the last one is taken off: two rows of 30 with spacing
    // 6 give 66.
    return y - verticalSpacing_ - rect.top();
}

} // namespace zd::ui
