// What the HTTP library would do for a request on its own (serve ranges, compress a reply, parse a
// form, keep every header field) is either turned off or bounded before it sees the request.

#include "ServerTestSupport.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace zd::test;
using namespace zd::test::server;

namespace {

std::string request(const std::string& method, const std::string& target, const std::string& token,
                    const std::vector<std::string>& fields = {})
{
    std::string head = method + " " + target + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n";
    if (!token.empty())
        head += "Authorization: Bearer " + token + "\r\n";
    for (const std::string& field : fields)
        head += field + "\r\n";
    return head + "\r\n";
}

RawReply answerTo(const TestServer& server, const std::string& bytes)
{
    RawConnection connection(server.port());
    connection.send(bytes);
    return connection.readReply().value_or(RawReply {});
}

// Ranges of every kind a client may ask for, the issue's own among them: past the end of a small
// reply, far past it, thousands at once.
std::vector<std::pair<const char*, std::string>> ranges()
{
    std::string many = "Range: bytes=0-";
    while (many.size() < 8000)
        many += ",0-";
    return {
        { "a range past the end", "Range: bytes=100-65635" },
        { "a range far past the end", "Range: bytes=5000000000-5000065535" },
        { "a range within", "Range: bytes=2-5" },
        { "a suffix", "Range: bytes=-3" },
        { "thousands of ranges", many },
        { "a range httplib cannot read", "Range: bytes=abc" },
        { "a range with If-Range", "Range: bytes=0-1\r\nIf-Range: \"x\"" },
    };
}

} // namespace

// httplib served ranges on its own without clamping them to the content: a range past the end of
// a 78-byte workspace sent 64 KiB of the server's memory (another member's session hashes among
// them), one further out ended the process, and thousands of ranges in one head made a reply of
// megabytes held in memory for a client that did not read it. Every reply now goes whole.
TEST(ServerHttpLibrary, RangesAreIgnoredAndEveryReplyGoesWhole)
{
    TestServer server;
    const Session member = registerAccount(server, "member@example.com");
    ASSERT_EQ(send(server, "PUT", "/workspace",
                   { { "version", 0 }, { "data", { { "contacts", nlohmann::json::array() }, { "tasks", nlohmann::json::array() } } } },
                   member.token)
                  .status,
              200);
    const QByteArray file(3000, 'f');
    const std::string id = parsed(uploadMedia(server, member.token, QStringLiteral("beat.mp3"), file)).value("id", "");
    ASSERT_FALSE(id.empty());

    struct Target {
        const char* label;
        std::string path;
    };
    const std::vector<Target> targets {
        { "a workspace sent from its shared copy", "/workspace" },
        { "a stored file", "/media/" + id },
        { "a page made in memory", "/studio" },
    };
    for (const Target& target : targets) {
        SCOPED_TRACE(target.label);
        const RawReply whole = answerTo(server, request("GET", target.path, member.token));
        ASSERT_EQ(whole.status, 200);
        ASSERT_FALSE(whole.body.empty());
        for (const auto& [label, field] : ranges()) {
            SCOPED_TRACE(label);
            const RawReply reply = answerTo(server, request("GET", target.path, member.token, { field }));
            EXPECT_EQ(reply.status, 200);
            EXPECT_EQ(reply.header("Content-Range"), "");
            EXPECT_EQ(reply.header("Content-Type"), whole.header("Content-Type"));
            EXPECT_TRUE(reply.body == whole.body) << "the reply was cut or made of parts";
        }
        RawConnection connection(server.port());
        connection.send(request("HEAD", target.path, member.token));
        const auto head = connection.readHead();
        ASSERT_TRUE(head);
        EXPECT_EQ(head->status, 200);
        EXPECT_EQ(head->header("Accept-Ranges"), "") << "a HEAD reply offers ranges the server never serves";
    }
}

// httplib compressed a reply in memory on a worker, with Brotli at its slowest setting, for any
// client that asked; replies now go as they are.
TEST(ServerHttpLibrary, RepliesAreNeverCompressed)
{
    TestServer server;
    const RawReply plain = answerTo(server, request("GET", "/studio", {}));
    ASSERT_EQ(plain.status, 200);
    for (const char* accepted : { "gzip", "br", "gzip, deflate, br", "*" }) {
        SCOPED_TRACE(accepted);
        const RawReply reply = answerTo(server, request("GET", "/studio", {}, { std::string("Accept-Encoding: ") + accepted }));
        EXPECT_EQ(reply.status, 200);
        EXPECT_EQ(reply.header("Content-Encoding"), "");
        EXPECT_TRUE(reply.body == plain.body);
    }
}

// A form's body is the route's like any other: httplib never parses it (the handlers take every
// body from the transport), so a form-encoded upload is a file of those bytes, not a refusal of a
// form past 8 KiB ("Файл больше 10 МБ" for 115 KB), and a multipart body is stored as sent.
TEST(ServerHttpLibrary, AnUploadIsItsBytesWhateverItsType)
{
    TestServer server;
    const Session member = registerAccount(server, "member@example.com");
    const std::string form = "name=other.txt&purpose=avatar&pad=" + std::string(115 * 1024, 'x');
    const std::string multipart = "--b\r\nContent-Disposition: form-data; name=\"f\"; filename=\"a.txt\"\r\n\r\n"
        + std::string(20'000, 'm') + "\r\n--b--\r\n";
    const std::vector<std::pair<std::string, std::string>> uploads {
        { "application/x-www-form-urlencoded", form },
        { "multipart/form-data; boundary=b", multipart },
    };
    for (const auto& [type, body] : uploads) {
        SCOPED_TRACE(type);
        const RawReply stored = answerTo(server, request("POST", "/media/upload?name=notes.txt&purpose=attachment", member.token,
                                                         { "Content-Type: " + type, "Content-Length: " + std::to_string(body.size()) })
                                                     + body);
        ASSERT_EQ(stored.status, 200) << stored.error();
        const nlohmann::json attachment = nlohmann::json::parse(stored.body, nullptr, false);
        EXPECT_EQ(attachment.value("name", ""), "notes.txt") << "the form's fields were read for the query's";
        EXPECT_EQ(attachment.value("size", 0u), body.size());
        const RawReply fetched = answerTo(server, request("GET", "/media/" + attachment.value("id", ""), member.token));
        EXPECT_TRUE(fetched.body == body) << "the body was not stored as sent";
    }
}

// httplib keeps every header field of a head in a map node of its own (a 64 KiB head holds thirteen
// thousand), and the server compared each value as sent against all before it.
TEST(ServerHttpLibrary, AHeadOfMoreThanAHundredFieldsIsRefused)
{
    TestServer server;
    std::vector<std::string> fields;
    // With Host and Connection: a hundred fields in all.
    for (int i = 0; i < 98; ++i)
        fields.push_back("X-Field-" + std::to_string(i) + ": a");
    EXPECT_EQ(answerTo(server, request("GET", "/me", {}, fields)).status, 401);
    fields.push_back("X-One-More: a");
    const RawReply refused = answerTo(server, request("GET", "/me", {}, fields));
    EXPECT_EQ(refused.status, 400);
    EXPECT_EQ(refused.error(), "Неверный формат запроса");
    EXPECT_EQ(refused.header("Connection"), "close");
}

// Methods httplib knows but the server serves nothing with, and methods it does not know, are
// refused without reaching a route; none is echoed or answered as another.
TEST(ServerHttpLibrary, MethodsTheServerDoesNotServeAreRefused)
{
    TestServer server;
    const std::vector<std::pair<std::string, int>> methods {
        { "TRACE", 400 }, { "CONNECT", 400 }, { "PRI", 400 }, { "BREW", 400 }, { "OPTIONS", 405 },
    };
    for (const auto& [method, status] : methods) {
        SCOPED_TRACE(method);
        const RawReply reply = answerTo(server, request(method, "/me", {}, { "X-Echo: secret" }));
        EXPECT_EQ(reply.status, status);
        EXPECT_FALSE(reply.error().empty());
        EXPECT_EQ(reply.body.find("secret"), std::string::npos);
    }
}

// httplib decodes the path ("%0A" is a line break); the log writes what it cannot show as an
// escape, so that a client cannot add lines of its own to it.
TEST(ServerHttpLibrary, ADecodedPathWritesOneLineToTheLog)
{
    QTemporaryDir folder;
    const QString logFile = folder.filePath(QStringLiteral("server.log"));
    TestServer server(TestServer::Options { {}, { QStringLiteral("--log-file"), logFile }, {} });
    EXPECT_EQ(answerTo(server, request("GET", "/a%0D%0A2030-01-01%2000:00:00%20POST%20/owner/claim%20200", {})).status, 404);
    EXPECT_EQ(answerTo(server, request("GET", "/me", {})).status, 401);
    QFile log(logFile);
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(log.readAll());
    EXPECT_FALSE(text.contains(QStringLiteral("\n2030-01-01"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("GET /a\\x0d\\x0a2030-01-01 00:00:00 POST /owner/claim 200 404"))) << text.toStdString();
}
