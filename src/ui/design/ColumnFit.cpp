/*
 * Divides a table's width among its columns in whole pixels. Every column first gets its least
 * width; the room above that then flows through two passes that make columns whole, non-yielding
 * ones before yielding ones, and a last pass by weight. Each pass works on what the one before
 * left over, so their order is the priority.
 */
#include "ui/design/ColumnFit.h"

#include <algorithm>
#include <cstdint>
#include <numeric>

namespace zd::ui::ColumnFit {

namespace {

int wholeOf(const Column& column)
{
    // A whole width below the least one counts as the least, so a need is never negative.
    return std::max(column.least, column.whole);
}

// Raises the columns of one kind (yielding or not) towards their whole widths out of `spare`,
// the smallest needs first, the rest by equal amounts; a pixel that does not divide evenly goes
// to the leftmost of them.
void raiseTowardsWhole(std::vector<int>& widths, std::span<const Column> columns, bool yielding, int& spare)
{
    std::vector<size_t> short_;
    for (size_t i = 0; i < columns.size(); ++i) {
        if (columns[i].yields == yielding && widths[i] < wholeOf(columns[i]))
            short_.push_back(i);
    }
    const auto need = [&](size_t i) { return int64_t(wholeOf(columns[i])) - widths[i]; };
    std::stable_sort(short_.begin(), short_.end(), [&](size_t a, size_t b) { return need(a) < need(b); });

    int64_t used = 0;
    size_t whole = 0;
    for (; whole < short_.size(); ++whole) {
        const int64_t rest = int64_t(short_.size() - whole);
        // If every column still waiting needed as much as this one, would the room do? With 100
        // spare and needs of 20, 60 and 90, 20 passes (60 in all), 60 does not (20 + 120), and the
        // last two get 40 each.
        if (used + need(short_[whole]) * rest > spare)
            break;
        used += need(short_[whole]);
    }
    for (size_t n = 0; n < whole; ++n)
        widths[short_[n]] = wholeOf(columns[short_[n]]);
    spare -= int(used);
    if (whole == short_.size())
        return;

    std::vector<size_t> cut(short_.begin() + std::ptrdiff_t(whole), short_.end());
    // Back from order of need to column order, so that the odd pixels go leftmost.
    std::sort(cut.begin(), cut.end());
    const int each = spare / int(cut.size());
    int odd = spare % int(cut.size());
    for (const size_t i : cut)
        widths[i] += each + (odd-- > 0 ? 1 : 0);
    spare = 0;
}

void shareByWeight(std::vector<int>& widths, std::span<const Column> columns, int spare)
{
    const int64_t total = std::accumulate(columns.begin(), columns.end(), int64_t(0),
                                          [](int64_t sum, const Column& column) { return sum + std::max(column.weight, 0); });
    if (total <= 0 || spare <= 0)
        return;
    int given = 0;
    for (size_t i = 0; i < columns.size(); ++i) {
        const int part = int(int64_t(spare) * std::max(columns[i].weight, 0) / total);
        widths[i] += part;
        given += part;
    }
    // Rounding down loses less than a pixel per weighted column, so one round is enough: 10 over
    // three equal weights gives 3 each, then 4, 3, 3.
    for (size_t i = 0; i < columns.size() && given < spare; ++i) {
        if (columns[i].weight > 0) {
            ++widths[i];
            ++given;
        }
    }
}

} // namespace

std::vector<int> share(std::span<const Column> columns, int room)
{
    std::vector<int> widths;
    widths.reserve(columns.size());
    int64_t least = 0;
    for (const Column& column : columns) {
        widths.push_back(column.least);
        least += column.least;
    }
    // Too little room leaves the least widths as they are, even if they add up to more.
    if (room <= least)
        return widths;
    int spare = int(room - least);
    raiseTowardsWhole(widths, columns, false, spare);
    raiseTowardsWhole(widths, columns, true, spare);
    shareByWeight(widths, columns, spare);
    return widths;
}

} // namespace zd::ui::ColumnFit
