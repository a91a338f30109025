#pragma once

#include <span>
#include <vector>

namespace zd::ui::ColumnFit {

// One column of a table as the sharing of its width sees it.
struct Column {
    // Never narrower: when the least widths together pass the room, the table scrolls across.
    int least = 0;
    // The width at which its title and every one of its texts read whole.
    int whole = 0;
    // Its part of the room that is left once every column reads whole; 0 for a column that keeps
    // its size.
    int weight = 0;
    // Running text that is cut anyway when long (a comment's first line): it grows towards whole
    // only once every other column reads whole.
    bool yields = false;
};

// The widths of `columns` in `room` pixels. Each starts at its least width. The room above that
// goes to making columns whole: first those that do not yield, then those that do; within each,
// the columns that need least are made whole first and the others share what is left evenly, so
// one long text does not keep every other column cut. What is left once all read whole is shared
// by weight. Whenever the room holds the least widths the widths add up to it exactly.
std::vector<int> share(std::span<const Column> columns, int room);

} // namespace zd::ui::ColumnFit
