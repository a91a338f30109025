#pragma once

#include <QListView>
#include <QScrollBar>
#include <QSet>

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

} // namespace zd::test
