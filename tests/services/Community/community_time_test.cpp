/*
 * Checks the Russian wording of times and counts. Each relative time is measured against a fixed
 * local noon passed in by the test, so the machine's clock plays no part, and the plural rule is
 * then tested by itself on bare numbers.
 */
#include "services/Community/CommunityTime.h"
#include "services/Plural.h"

#include <gtest/gtest.h>

using namespace zd;

TEST(CommunityTime, RelativeTimesUseTheRussianPluralForms)
{
    const QDateTime now = QDateTime(QDate(2026, 3, 10), QTime(12, 0));
    const auto ago = [&](qint64 seconds) { return double(now.toMSecsSinceEpoch() - seconds * 1000); };
    struct Case {
        double at;
        const char* text;
    };
    // Elapsed time decides, not the date alone: 23 hours before noon is already the previous day
    // but still reads in hours, while 26 hours reads "вчера". A moment in the future counts as
    // just now.
    const Case cases[] = {
        { ago(-600), "только что" },  // another machine's clock ahead of ours
        { ago(30), "только что" },     { ago(60), "1 минуту назад" },  { ago(2 * 60), "2 минуты назад" },
        { ago(5 * 60), "5 минут назад" }, { ago(11 * 60), "11 минут назад" }, { ago(21 * 60), "21 минуту назад" },
        { ago(3600), "1 час назад" },  { ago(3 * 3600), "3 часа назад" },   { ago(23 * 3600), "23 часа назад" },
        { ago(26 * 3600), "вчера" },   { ago(3 * 86400), "3 дня назад" },   { ago(12 * 86400), "12 дней назад" },
        { ago(65 * 86400), "2 месяца назад" }, { ago(800 * 86400), "2 года назад" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(CommunityTime::relative(c.at, now), QString::fromUtf8(c.text)) << c.text;
}

TEST(CommunityTime, TimeOfDayOnlyWhateverTheDay)
{
    const QDateTime monday(QDate(2026, 3, 9), QTime(9, 5));
    const QDateTime friday(QDate(2026, 3, 13), QTime(21, 40));
    EXPECT_EQ(CommunityTime::timeOfDay(double(monday.toMSecsSinceEpoch())), QStringLiteral("09:05"));
    // The 0.7 is a fraction of a millisecond, which must not disturb the minute shown.
    EXPECT_EQ(CommunityTime::timeOfDay(double(friday.toMSecsSinceEpoch()) + 0.7), QStringLiteral("21:40"));
}

// The one rule every count shown goes by.
TEST(PluralTest, EveryCountTakesItsRussianForm)
{
    const PluralForms sales { QStringLiteral("продажа"), QStringLiteral("продажи"), QStringLiteral("продаж") };
    // The last digit picks the form, except that 11, 12, 14 and 111 take the third one despite
    // ending in 1, 2 or 4. A negative count goes by its absolute value, so -1 reads like 1.
    const std::pair<qint64, const char*> cases[] = {
        { 0, "0 продаж" },    { 1, "1 продажа" },   { 2, "2 продажи" },    { 4, "4 продажи" },     { 5, "5 продаж" },
        { 11, "11 продаж" },  { 12, "12 продаж" },  { 14, "14 продаж" },   { 21, "21 продажа" },   { 22, "22 продажи" },
        { 101, "101 продажа" }, { 111, "111 продаж" }, { 1000, "1000 продаж" }, { -1, "-1 продажа" },
    };
    for (const auto& [count, text] : cases)
        EXPECT_EQ(countText(count, sales), QString::fromUtf8(text)) << count;
}
