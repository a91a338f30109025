#include "ui/design/ColumnFit.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

using zd::ui::ColumnFit::Column;
using zd::ui::ColumnFit::share;

namespace {

// A table like the contacts': a name of 60 characters, a short Type, a comment that yields, a long
// e-mail and a fixed score.
const std::vector<Column> contacts {
    {150, 480, 200, false}, // name
    {90, 106, 120, false},  // Type
    {210, 900, 330, true},  // comment
    {150, 400, 210, false}, // e-mail
    {55, 55, 0, false},     // score
};

int sum(const std::vector<int>& widths)
{
    return std::accumulate(widths.begin(), widths.end(), 0);
}

} // namespace

TEST(ColumnFit, SharesTheRoomAsTheTableSays)
{
    struct Case {
        const char* name;
        int room;
        std::vector<int> widths;
    };
    const Case cases[] {
        // Less than the least widths: each keeps its least, the table scrolls.
        {"narrower than the least widths", 500, {150, 90, 210, 150, 55}},
        {"exactly the least widths", 655, {150, 90, 210, 150, 55}},
        // The Type needs 16 and is made whole; name and e-mail share the rest evenly, the odd pixel
        // to the leftmost; the comment waits.
        {"some room", 655 + 16 + 101, {150 + 51, 106, 210, 150 + 50, 55}},
        // The e-mail is whole once the name has as much; the name takes what is left.
        {"room for the e-mail", 655 + 16 + 250 + 300, {450, 106, 210, 400, 55}},
        // Every column that does not yield is whole before the comment grows at all.
        {"room for all but the comment", 655 + 16 + 330 + 250 + 100, {480, 106, 310, 400, 55}},
        // All whole: what is left goes by weight (200:120:330:210), the score keeps its size.
        {"room beyond every text", 1941 + 860, {480 + 200, 106 + 120, 900 + 330, 400 + 210, 55}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<int> widths = share(contacts, c.room);
        EXPECT_EQ(widths, c.widths);
        if (c.room >= 655) {
            EXPECT_EQ(sum(widths), c.room);
        }
    }
}

TEST(ColumnFit, EveryPixelOfTheRoomIsGivenOut)
{
    for (int room = 655; room < 3200; room += 37) {
        SCOPED_TRACE(room);
        const std::vector<int> widths = share(contacts, room);
        EXPECT_EQ(sum(widths), room);
        for (size_t i = 0; i < contacts.size(); ++i)
            EXPECT_GE(widths[i], contacts[i].least);
        EXPECT_EQ(widths.back(), 55) << "the fixed score";
    }
    // Nothing to share by: the widths stop at whole.
    const std::vector<Column> fixed {{40, 60, 0, false}, {30, 30, 0, false}};
    EXPECT_EQ(share(fixed, 500), (std::vector<int>{60, 30}));
    EXPECT_TRUE(share({}, 300).empty());
}
