/*
 * Checks how notification files are written and read back: first a round trip that must lose
 * nothing, then a table of damaged or odd inputs that must yield fewer requests or none instead of
 * a failure. The table compares identifiers in the two lists, pending and delivered, so a separate
 * check at the end looks at the content of a replaced entry. The bytes are handed straight to the
 * reader, and no file on disk is involved.
 */
#include "platform/PendingNotifications.h"

#include <gtest/gtest.h>

using namespace zd;

namespace {

// Keeps the order of the requests, so comparing the result with an expected list checks order as
// well as membership.
std::vector<QString> identifiers(const std::vector<NotificationRequest>& requests)
{
    std::vector<QString> out;
    for (const NotificationRequest& request : requests)
        out.push_back(request.identifier);
    return out;
}

TEST(PendingNotificationsTest, WrittenRequestsReadBackExactly)
{
    // The first list is pending, the second delivered. The values are ones a careless writer would
    // change: Cyrillic text, markup characters, a lone space, an empty text, a line break, a
    // negative time and times with a fraction of a millisecond-sized number such as
    // 1735689600123.5. A double holds that number exactly, so the comparison needs no tolerance.
    const NotificationFile file {
        {
            { "crm.A.1.15", "Позвонить", "Приближается срок задачи.", 1735689600123.5 },
            { "crm.B.2.0", "Title <b>&</b>", " ", 1.0e15 },
            { "other", "", "строка\nвторая", -5 },
        },
        { { "crm.C.3.1440", "Показано", "", 1735600000000.25 } },
    };
    EXPECT_EQ(PendingNotifications::read(PendingNotifications::write(file)), file);
    // A file with two empty lists must come back as such, not as an error.
    EXPECT_EQ(PendingNotifications::read(PendingNotifications::write({})), NotificationFile {});
}

// A damaged file must not stop the reminders: what cannot be read is no request.
TEST(PendingNotificationsTest, DamagedFilesAndEntriesReadAsNoRequests)
{
    // A bare JSON list is read as pending requests alone, while an object names both lists. An
    // entry counts if its four fields are there with the right types; further fields such as
    // "extra" do no harm. One bad entry costs just itself, but a syntax error anywhere, even a
    // missing closing bracket after a good entry, costs the whole input.
    const struct {
        const char* name;
        QByteArray bytes;
        // Expected identifiers in reading order. A replaced entry keeps its first place: a, b, a
        // gives a, b.
        std::vector<QString> pending;
        std::vector<QString> delivered;
    } cases[] = {
        { "empty file", "", {}, {} },
        { "not JSON", "{{{", {}, {} },
        { "a request, not a list", R"({"identifier":"a","title":"","body":"","fireTime":1})", {}, {} },
        { "cut short", R"([{"identifier":"a","title":"","body":"","fireTime":1})", {}, {} },
        { "nested too deep", QByteArray(5000, '[') + QByteArray(5000, ']'), {}, {} },
        { "number overflow", R"([{"identifier":"a","title":"","body":"","fireTime":1e999}])", {}, {} },
        { "invalid UTF-8", "[{\"identifier\":\"\xff\",\"title\":\"\",\"body\":\"\",\"fireTime\":1}]", {}, {} },
        { "entries without a field or with a wrong type are skipped",
          R"([{"identifier":"a","title":"","body":"","fireTime":1},
              {"identifier":"b","title":"","fireTime":1},
              {"identifier":"c","title":"","body":"","fireTime":"1"},
              {"identifier":7,"title":"","body":"","fireTime":1},
              [1,2],
              {"identifier":"d","title":"","body":"","fireTime":2,"extra":[1]}])",
          { "a", "d" }, {} },
        { "a later entry replaces an earlier one",
          R"([{"identifier":"a","title":"old","body":"","fireTime":1},
              {"identifier":"b","title":"","body":"","fireTime":1},
              {"identifier":"a","title":"new","body":"","fireTime":3}])",
          { "a", "b" }, {} },
        { "both lists",
          R"({"pending":[{"identifier":"a","title":"","body":"","fireTime":1}],
              "delivered":[{"identifier":"b","title":"","body":"","fireTime":1},{"identifier":"c","title":""}]})",
          { "a" }, { "b" } },
        { "one list missing, the other not a list",
          R"({"delivered":{"identifier":"b","title":"","body":"","fireTime":1}})", {}, {} },
        { "the same identifier in both lists is kept in both",
          R"({"pending":[{"identifier":"a","title":"","body":"","fireTime":9}],
              "delivered":[{"identifier":"a","title":"","body":"","fireTime":1}]})",
          { "a" }, { "a" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const NotificationFile file = PendingNotifications::read(c.bytes);
        EXPECT_EQ(identifiers(file.pending), c.pending);
        EXPECT_EQ(identifiers(file.delivered), c.delivered);
    }
    // The identifiers above can't tell which of two entries with the same identifier won; the
    // title and the time can.
    const auto replaced = PendingNotifications::read(
        R"([{"identifier":"a","title":"old","body":"","fireTime":1},{"identifier":"a","title":"new","body":"","fireTime":3}])").pending;
    // Stops the test here on a wrong size, since front() on an empty vector is undefined.
    ASSERT_EQ(replaced.size(), 1u);
    EXPECT_EQ(replaced.front().title, QStringLiteral("new"));
    EXPECT_EQ(replaced.front().fireTime, 3);
}

} // namespace
