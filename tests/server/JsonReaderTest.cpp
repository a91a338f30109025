// The server's one JSON reader: its nesting limit counts containers, not brackets inside strings,
// and its cost grows with the size of the text, not with the square of its objects.

#include "Http.h"
#include "ServerTestSupport.h"

#include <gtest/gtest.h>

#include <malloc.h>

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

// About `bytes` of text made of `element` repeated inside an array: "[e,e,…]".
std::string arrayOf(const std::string& element, std::size_t bytes)
{
    std::string text = "[";
    text.reserve(bytes + element.size() + 2);
    while (text.size() < bytes)
        text.append(element).append(",");
    text.back() = ']';
    return text;
}

// An object of `count` members with distinct keys as short as they can be, each holding `value`.
std::string shortKeys(std::size_t bytes, const std::string& value)
{
    static const std::string digits = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
    std::string text = "{";
    for (std::size_t i = 0; text.size() < bytes; ++i) {
        std::string key;
        for (std::size_t n = i; ; n /= digits.size()) {
            key += digits[n % digits.size()];
            if (n < digits.size())
                break;
        }
        text.append("\"").append(key).append("\":").append(value).append(",");
    }
    text.back() = '}';
    return text;
}

// The heap in use by this process: its arenas and its separately mapped blocks.
std::size_t heapInUse()
{
    const struct mallinfo2 info = ::mallinfo2();
    return info.uordblks + info.hblkhd;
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

// The memory budget charges a JSON body at zd::server::jsonHeldPerByte for each of its bytes, for
// the body and the document built from it together. Small values in a text cost the most: each
// "{}" is two bytes of text and a whole value in its array, with the object it holds. The charge
// was 18 while a megabyte of empty objects built 25 MB: members' bodies took the server past
// what its budget was to keep it under.
TEST(ServerJsonReader, TheBudgetsChargeCoversTheDocumentBuiltFromABody)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the heap is the address sanitizer's";
#else
    constexpr std::size_t megabyte = 1024 * 1024;
    struct Case {
        const char* label;
        std::string text;
    };
    const Case cases[] = {
        { "empty objects", arrayOf("{}", megabyte) },
        { "empty arrays", arrayOf("[]", megabyte) },
        { "empty texts", arrayOf("\"\"", megabyte) },
        { "digits", arrayOf("0", megabyte) },
        { "objects holding an empty object", arrayOf(R"({"":{}})", megabyte) },
        { "objects nested under empty keys", arrayOf(R"({"":{"":{"":{"":{}}}}})", megabyte) },
        { "short keys holding empty objects", shortKeys(megabyte, "{}") },
        { "short keys holding digits", shortKeys(megabyte, "0") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ::malloc_trim(0);
        const std::size_t before = heapInUse();
        const nlohmann::json document = zd::server::parseJson(c.text);
        ASSERT_FALSE(document.is_discarded());
        const std::size_t built = heapInUse() - std::min(before, heapInUse());
        const double perByte = static_cast<double>(built + c.text.size()) / static_cast<double>(c.text.size());
        std::printf("%s: %.1f bytes a byte\n", c.label, perByte);
        EXPECT_LE(perByte, static_cast<double>(zd::server::jsonHeldPerByte));
    }
#endif
}
