#include "platform/PendingNotifications.h"

#include <gtest/gtest.h>

using namespace zd;

namespace {

TEST(PendingNotificationsTest, WrittenRequestsReadBackExactly)
{
    const std::vector<NotificationRequest> requests {
        { "crm.A.1.15", "Позвонить", "Приближается срок задачи.", 1735689600123.5 },
        { "crm.B.2.0", "Title <b>&</b>", " ", 1.0e15 },
        { "other", "", "строка\nвторая", -5 },
    };
    EXPECT_EQ(PendingNotifications::read(PendingNotifications::write(requests)), requests);
    EXPECT_TRUE(PendingNotifications::read(PendingNotifications::write({})).empty());
}

// A damaged file must not stop the reminders: what cannot be read is no request.
TEST(PendingNotificationsTest, DamagedFilesAndEntriesReadAsNoRequests)
{
    const struct {
        const char* name;
        QByteArray bytes;
        std::vector<QString> identifiers;
    } cases[] = {
        { "empty file", "", {} },
        { "not JSON", "{{{", {} },
        { "an object, not a list", R"({"identifier":"a","title":"","body":"","fireTime":1})", {} },
        { "cut short", R"([{"identifier":"a","title":"","body":"","fireTime":1})", {} },
        { "nested too deep", QByteArray(5000, '[') + QByteArray(5000, ']'), {} },
        { "number overflow", R"([{"identifier":"a","title":"","body":"","fireTime":1e999}])", {} },
        { "invalid UTF-8", "[{\"identifier\":\"\xff\",\"title\":\"\",\"body\":\"\",\"fireTime\":1}]", {} },
        { "entries without a field or with a wrong type are skipped",
          R"([{"identifier":"a","title":"","body":"","fireTime":1},
              {"identifier":"b","title":"","fireTime":1},
              {"identifier":"c","title":"","body":"","fireTime":"1"},
              {"identifier":7,"title":"","body":"","fireTime":1},
              [1,2],
              {"identifier":"d","title":"","body":"","fireTime":2,"extra":[1]}])",
          { "a", "d" } },
        { "a later entry replaces an earlier one",
          R"([{"identifier":"a","title":"old","body":"","fireTime":1},
              {"identifier":"b","title":"","body":"","fireTime":1},
              {"identifier":"a","title":"new","body":"","fireTime":3}])",
          { "a", "b" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<QString> identifiers;
        for (const NotificationRequest& request : PendingNotifications::read(c.bytes))
            identifiers.push_back(request.identifier);
        EXPECT_EQ(identifiers, c.identifiers);
    }
    const auto replaced = PendingNotifications::read(
        R"([{"identifier":"a","title":"old","body":"","fireTime":1},{"identifier":"a","title":"new","body":"","fireTime":3}])");
    ASSERT_EQ(replaced.size(), 1u);
    EXPECT_EQ(replaced.front().title, QStringLiteral("new"));
    EXPECT_EQ(replaced.front().fireTime, 3);
}

} // namespace
