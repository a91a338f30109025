#pragma once

#include "store/Value.h"

#include <QString>

#include <memory>
#include <vector>

namespace zd {

class Sale;

// Revenue per beat title for the analytics screen, by the one money rule (SalesCalculator).
namespace SalesAnalytics {

struct BeatRevenue {
    QString title;     // exactly as stored; empty is a title of its own
    Decimal revenue;   // paid and completed sales only; a title with none still has its row
};

// The sales grouped by exact title (case and white space count), ordered by the code points of
// each title's composed (NFC) form: neither the locale's order nor QString's UTF-16 order, which
// puts a character beyond U+FFFF before U+E000..U+FFFF.
std::vector<BeatRevenue> perBeat(const std::vector<std::shared_ptr<Sale>>& sales);

// True when a orders before b by the code points of their NFC forms.
bool codePointLess(const QString& a, const QString& b);

} // namespace SalesAnalytics

} // namespace zd
