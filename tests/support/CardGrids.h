#pragma once

#include <QCoreApplication>
#include <QListView>
#include <QScrollBar>
#include <QSet>

#include <gtest/gtest.h>

#include <algorithm>

namespace zd::test {

// How the cards of a grid view stand: how many side by side in its first row, in how many rows,
// and whether its scroll bar shows.
struct GridShape {
    int columns = 0;
    int rows = 0;
    bool scrolls = false;
};

inline GridShape gridShape(const QListView& grid)
{
    GridShape shape;
    QSet<int> tops;
    int firstTop = 0;
    for (int row = 0; row < grid.model()->rowCount(); ++row) {
        const QRect cell = grid.visualRect(grid.model()->index(row, grid.modelColumn()));
        if (row == 0)
            firstTop = cell.top();
        shape.columns += cell.top() == firstTop;
        tops.insert(cell.top());
    }
    shape.rows = int(tops.size());
    shape.scrolls = grid.verticalScrollBar()->isVisible();
    return shape;
}

// Widens `screen` two pixels at a time from `from` to `to` and checks at each width that its grid
// stands as many of its cards side by side as its width holds cells of `narrowest`, without a
// scroll bar (the cards fit). Returns how many of those widths held all of the grid's cards.
inline int checkColumnsAcrossWidths(QWidget& screen, QListView& grid, int narrowest, int from, int to)
{
    const int cards = grid.model()->rowCount();
    int allSideBySide = 0;
    for (int width = from; width <= to; width += 2) {
        screen.resize(width, screen.height());
        QCoreApplication::processEvents();
        // Cells side by side up to the grid's last pixel, which a list view leaves free.
        const int fits = std::min(cards, (grid.viewport()->width() - 1) / narrowest);
        SCOPED_TRACE(testing::Message() << "screen " << width << ", grid " << grid.viewport()->width());
        const GridShape shape = gridShape(grid);
        EXPECT_FALSE(shape.scrolls);
        EXPECT_EQ(shape.columns, fits);
        allSideBySide += fits == cards;
    }
    return allSideBySide;
}

// How wide a grid's cells are once its cards grow to share its width: the width (less the last
// pixel, which a list view leaves free) shared out among as many cells of `narrowest` as it holds,
// none wider than `widest`.
inline int sharedCellWidth(const QListView& grid, int narrowest, int widest)
{
    const int width = grid.viewport()->width() - 1;
    return std::min(widest, width / std::max(1, width / narrowest));
}

} // namespace zd::test
