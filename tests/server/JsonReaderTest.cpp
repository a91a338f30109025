// The server's one JSON reader: its nesting limit counts containers, not brackets inside strings,
// and its cost grows with the size of the text, not with the square of its objects.

#include "Http.h"
#include "ServerTestSupport.h"

#include <gtest/gtest.h>

#include <string>

using namespace zd::test;
using namespace zd::test::server;

namespace {

std::string nested(int depth, const std::string& inside = "")
{
    return std::string(static_cast<std::size_t>(depth), '[') + inside + std::string(static_cast<std::size_t>(depth), ']');
}

// "[{},{},…]" of `count` objects: 3 × count + 1 bytes.
std::string manyObjects(std::size_t count)
{
    std::string text = "[";
    text.reserve(3 * count + 1);
    for (std::size_t i = 0; i < count; ++i)
        text += "{},";
    text.back() = ']';
    return text;
}

} // namespace

TEST(ServerJsonReader, TheNestingLimitCountsContainersOnly)
{
    struct Case {
        const char* label;
        std::string text;
        bool read;
    };
    const Case cases[] = {
        { "64 arrays", nested(64), true },
        { "65 arrays", nested(65), false },
        { "65 once the object inside counts", nested(64, "{}"), false },
        { "brackets inside a string", nested(63, R"("[[[[{{{{")"), true },
        { "an escaped quote does not end the string", nested(63, R"("\"[[[[[")"), true },
        { "an escaped backslash does end it", nested(64, R"("\\")"), true },
        { "a key full of brackets", R"({")" + std::string(500, '{') + R"(": 1})", true },
        { "closing brackets in a string do not give depth back", "[\"]]]]\"," + nested(64) + "]", false },
        { "not JSON", nested(10) + "}", false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(!zd::server::parseJson(c.text).is_discarded(), c.read);
    }
}

// With the limit checked by a callback of the parser, every closed object made the parser look
// through its whole parent array again: a megabyte of "[{},{},…]" took most of a minute.
TEST(ServerJsonReader, AnArrayOfManyObjectsIsReadInOnePass)
{
    const nlohmann::json read = zd::server::parseJson(manyObjects(1'000'000));
    ASSERT_TRUE(read.is_array());
    EXPECT_EQ(read.size(), 1'000'000u);
}

TEST(ServerJsonReader, ManyObjectsReachTheRoutesAtOnce)
{
    TestServer server;
    const Session session = registerAccount(server, "many@example.com");

    const std::string megabyte = manyObjects(1024 * 1024 / 3);
    const RawReply profile = exchangeRaw(server, "PATCH /me HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                                                 "Connection: close\r\nAuthorization: Bearer "
                                             + session.token + "\r\nContent-Length: " + std::to_string(megabyte.size())
                                             + "\r\n\r\n" + megabyte);
    EXPECT_EQ(profile.status, 400);
    EXPECT_EQ(errorText(profile), "Неверный формат запроса");

    // A workspace of a million contacts, each as small as a contact can be.
    const std::string contacts = manyObjects(1024 * 1024);
    const std::string body = R"({"version":0,"data":{"contacts":)" + contacts + R"(,"tasks":[]}})";
    const auto stored = server.call(QStringLiteral("PUT"), QStringLiteral("/workspace"), QByteArray::fromStdString(body),
                                    QString::fromStdString(session.token));
    ASSERT_EQ(stored.status, 200) << stored.body.toStdString();
    EXPECT_EQ(parsed(stored).at("version"), 1);
    EXPECT_EQ(parsed(get(server, "/me", session.token)).at("user").at("leadCount"), 1024 * 1024);
}
