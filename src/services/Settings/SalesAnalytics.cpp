/*
 * Groups sales by their stored title, orders the groups by a normalized key and has
 * SalesCalculator total each one. codePointLess() compares by the same key, so both follow one
 * order.
 */
#include "services/Settings/SalesAnalytics.h"

#include "models/Models.h"

#include <QHash>

#include <algorithm>

namespace zd::SalesAnalytics {

namespace {

// UTF-32 compares in code point order, which UTF-16 does not.
std::u32string sortKey(const QString& title)
{
    const QList<uint> points = title.normalized(QString::NormalizationForm_C).toUcs4();
    return std::u32string(points.cbegin(), points.cend());
}

} // namespace

bool codePointLess(const QString& a, const QString& b)
{
    return sortKey(a) < sortKey(b);
}

std::vector<BeatRevenue> perBeat(const std::vector<std::shared_ptr<Sale>>& sales)
{
    struct Group {
        QString title;
        std::u32string key;
        std::vector<std::shared_ptr<Sale>> sales;
    };
    std::vector<Group> groups;
    // Holds positions, not pointers, because `groups` moves its elements as it grows.
    QHash<QString, size_t> indexOfTitle;
    for (const auto& sale : sales) {
        const QString& title = sale->beatTitle();
        auto found = indexOfTitle.constFind(title);
        if (found == indexOfTitle.cend()) {
            found = indexOfTitle.insert(title, groups.size());
            groups.push_back({ title, sortKey(title), {} });
        }
        groups[*found].sales.push_back(sale);
    }
    // Titles that differ as stored can share a key, as "é" in one code point or two does. They
    // keep separate rows, and the stable sort leaves them in the order their first sales came.
    std::stable_sort(groups.begin(), groups.end(), [](const Group& a, const Group& b) { return a.key < b.key; });

    std::vector<BeatRevenue> rows;
    rows.reserve(groups.size());
    for (const Group& group : groups)
        rows.push_back({ group.title, SalesCalculator::revenue(group.sales) });
    return rows;
}

} // namespace zd::SalesAnalytics
