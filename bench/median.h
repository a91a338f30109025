#pragma once

#include <algorithm>
#include <vector>

namespace zd::bench {

// The middle of several rounds' figures: one round slowed by the machine does not move it.
inline double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace zd::bench
