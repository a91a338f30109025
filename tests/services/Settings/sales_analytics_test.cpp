/*
 * Builds sales in memory, passes them to SalesAnalytics::perBeat and compares the resulting title
 * and revenue pairs, order included. The helpers keep the table of cases short: sale() makes the
 * input and rowsOf() turns the decimal revenue into text. A second test checks the title
 * comparison by itself, on accented letters written in two ways.
 */
#include "services/Settings/SalesAnalytics.h"

#include "models/Models.h"

#include <gtest/gtest.h>

using namespace zd;

namespace {

// Only the title, the subtotal and the status vary between cases; the other two amounts stay zero,
// so the expected revenue is a plain sum of subtotals.
std::shared_ptr<Sale> sale(const QString& title, int subtotal, const QString& status = QStringLiteral("Оплачено"))
{
    auto made = Sale::create(QStringLiteral("Клиент"), title, QStringLiteral("MP3 Lease"), Decimal(subtotal), Decimal(0), Decimal(0));
    made->setStatusRaw(status);
    return made;
}

struct Row {
    QString title;
    QString revenue;
    bool operator==(const Row&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Row; a
// failed comparison then prints title=revenue.
void PrintTo(const Row& row, std::ostream* out) { *out << row.title.toStdString() << "=" << row.revenue.toStdString(); }

std::vector<Row> rowsOf(const std::vector<std::shared_ptr<Sale>>& sales)
{
    std::vector<Row> out;
    for (const auto& row : SalesAnalytics::perBeat(sales))
        out.push_back({ row.title, decimalToText(row.revenue) });
    return out;
}

} // namespace

TEST(SalesAnalytics, GroupsByExactTitleInCodePointOrder)
{
    const QString unpaid = QStringLiteral("Ожидает оплаты");
    // In the first paid case 29 + 59 gives 88, and the unpaid 40 adds nothing but still makes a
    // row. The last case tells code points from UTF-16 units: U+1F3B5 is stored as a surrogate
    // pair starting with D83C, which is below FF5A, so comparing units would reverse the two rows.
    const struct {
        const char* what;
        std::vector<std::shared_ptr<Sale>> sales;
        std::vector<Row> rows;
    } cases[] = {
        { "no sales", {}, {} },
        { "paid totals add up, an unpaid title keeps a zero row",
          { sale("Night Drive", 29), sale("Cold Sun", 40, unpaid), sale("Night Drive", 59) },
          { { "Cold Sun", "0" }, { "Night Drive", "88" } } },
        { "completed counts, refunded and unknown statuses do not",
          { sale("A", 10, "Завершено"), sale("A", 5, "Возврат"), sale("A", 7, "paid") },
          { { "A", "10" } } },
        { "case and a trailing space make titles of their own",
          { sale("night drive", 1), sale("Night Drive", 2), sale("Night Drive ", 3) },
          { { "Night Drive", "2" }, { "Night Drive ", "3" }, { "night drive", "1" } } },
        { "the empty title comes first",
          { sale("Beat", 1), sale("", 4) },
          { { "", "4" }, { "Beat", "1" } } },
        { "Latin upper before lower before Cyrillic, not the locale's order",
          { sale("Ёлка", 1), sale("beat", 1), sale("Альфа", 1), sale("Zed", 1) },
          { { "Zed", "1" }, { "beat", "1" }, { "Ёлка", "1" }, { "Альфа", "1" } } },
        { "a title beyond U+FFFF sorts after one starting with U+FF5A",
          { sale("\U0001F3B5 Мелодия", 1), sale("\uFF5A wide", 1) },
          { { "\uFF5A wide", "1" }, { "\U0001F3B5 Мелодия", "1" } } },
    };
    for (const auto& c : cases)
        EXPECT_EQ(rowsOf(c.sales), c.rows) << c.what;
}

// Uncomposed, the e (U+0065) would be met first and sort before f (U+0066). Composed to U+00E9 it
// is above both f and z (U+007A), which the first two checks rely on.
TEST(SalesAnalytics, ComparesComposedForms)
{
    // "é" typed as e + combining acute composes to U+00E9, which orders before "f"...
    EXPECT_FALSE(SalesAnalytics::codePointLess(QStringLiteral("e\u0301"), QStringLiteral("f")));
    // ...and after "z", as its composed code point does.
    EXPECT_TRUE(SalesAnalytics::codePointLess(QStringLiteral("z"), QStringLiteral("e\u0301")));
    // The two spellings are equal once composed, and a strict "less" is false for equals.
    EXPECT_FALSE(SalesAnalytics::codePointLess(QStringLiteral("e\u0301"), QStringLiteral("\u00e9")));
}
