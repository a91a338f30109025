/*
 * Covers profile photos, linking a Telegram account, the bot name option and the creation of the
 * community tables. A photo takes two steps, an upload for the avatar purpose and then a PUT that
 * selects it, after which a public route serves it. Telegram linking hands out a URL with a code
 * that a test route redeems. The last two tests work without the shared fixture, because one needs
 * its own server arguments and the other opens the database file directly.
 */
#include "CommunityTestSupport.h"

#include "CommunityStore.h"
#include "Database.h"

#include <QBuffer>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QUrlQuery>

#include <SQLiteCpp/Statement.h>

using namespace zd::test;
using namespace zd::test::server;

namespace {

// Encodes a small blue image in memory, so no file on disk is needed. The buffer must be open
// before save can write to it. Repeated calls give the same bytes, which lets a test compare the
// served photo with a new call.
QByteArray png()
{
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::blue);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

} // namespace

TEST_F(CommunityServerTest, TheAvatarIsTheCallersOwnProfileImageAndIsServedPubliclyWithItsType)
{
    const Member me = member("me", "Я");
    const Member other = member("other", "Другой");
    const auto uploaded = upload(me, "profile.jpg", png(), "avatar");
    ASSERT_EQ(uploaded.status, 200);
    const std::string photo = parsed(uploaded).at("id");
    const std::string foreign = parsed(upload(other, "profile.jpg", png(), "avatar")).at("id");
    const std::string attachment = parsed(upload(me, "picture.png", png(), "attachment")).at("id");
    // The caller's own upload for the right purpose, so the text type is the one thing wrong with
    // it.
    const std::string text = parsed(upload(me, "notes.txt", "<script>", "avatar")).at("id");

    struct Case {
        const char* what;
        std::string id;
        int status;
    };
    // The accepted photo comes last, so none of the refused requests can be hidden by an avatar
    // already in place.
    const Case cases[] = {
        { "someone else's photo", foreign, 403 },
        { "an attachment upload", attachment, 400 },
        { "no image type", text, 400 },
        { "an unknown id", "0123456789abcdef0123456789abcdef", 404 },
        { "the caller's photo", photo, 200 },
    };
    for (const Case& c : cases)
        EXPECT_EQ(call("PUT", "/me/avatar", me, { { "id", c.id } }).status, c.status) << c.what;

    const auto served = server.call(QStringLiteral("GET"), QString::fromStdString("/public/avatar/" + me.id));
    ASSERT_EQ(served.status, 200) << "no token needed";
    EXPECT_EQ(served.body, png());
    const auto log = server.requests().array();
    const QJsonObject last = log.last().toObject();
    EXPECT_EQ(last.value("path").toString().toStdString(), "/public/avatar/" + me.id);

    // This member uploaded a photo but never selected it, and an upload alone does not become
    // public.
    EXPECT_EQ(server.call(QStringLiteral("GET"), QString::fromStdString("/public/avatar/" + other.id)).status, 404);
    EXPECT_EQ(server.call(QStringLiteral("GET"), QStringLiteral("/public/avatar/nobody")).status, 404);
    json("DELETE", "/me/avatar", me);
    EXPECT_EQ(server.call(QStringLiteral("GET"), QString::fromStdString("/public/avatar/" + me.id)).status, 404);
}

TEST_F(CommunityServerTest, ThePublicAvatarComesWithItsTypeAndNosniff)
{
    const Member me = member("typed", "Тип");
    // The extension is in capitals, yet the photo has to be accepted and served as image/png.
    const std::string photo = parsed(upload(me, "me.PNG", png(), "avatar")).at("id");
    json("PUT", "/me/avatar", me, { { "id", photo } });
    // A plain HTTP client is used here because the test needs the response headers.
    httplib::Client client(server.baseUrl().host().toStdString(), server.port());
    const auto reply = client.Get(("/public/avatar/" + me.id).c_str());
    // The result is empty when the connection fails, so it has to be checked before it is
    // dereferenced.
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 200);
    EXPECT_EQ(reply->get_header_value("Content-Type"), "image/png");
    EXPECT_EQ(reply->get_header_value("X-Content-Type-Options"), "nosniff");
}

TEST_F(CommunityServerTest, TelegramLinksThroughASingleUseCodeOfTheBotsStartLink)
{
    const Member me = member("tg", "Телеграм");
    EXPECT_EQ(json("GET", "/notifications/telegram", me), nlohmann::json({ { "connected", false } }));
    const std::string first = json("POST", "/notifications/telegram", me).at("url");
    const std::string url = json("POST", "/notifications/telegram", me).at("url");
    const std::string prefix = "https://t.me/zadudozere_bot?start=";
    // rfind from position 0 returns 0 just when the text starts with the prefix. It must hold
    // before substr cuts the code off after it.
    ASSERT_EQ(url.rfind(prefix, 0), 0u) << url;
    const std::string code = url.substr(prefix.size());
    EXPECT_EQ(code.size(), 32u);

    const auto start = [&](const std::string& value) {
        return send(server, "POST", "/__test/telegram/start", { { "code", value } }).status;
    };
    // Tried before the newer code is redeemed, so the 404 comes from the replacement and not from
    // an account already linked.
    EXPECT_EQ(start(first.substr(prefix.size())), 404) << "a newer link replaces the older code";
    EXPECT_EQ(start(code), 200);
    EXPECT_EQ(json("GET", "/notifications/telegram", me), nlohmann::json({ { "connected", true } }));
    EXPECT_EQ(start(code), 404) << "single use";
    json("DELETE", "/notifications/telegram", me);
    EXPECT_EQ(json("GET", "/notifications/telegram", me), nlohmann::json({ { "connected", false } }));
}

TEST(ServerCommunityOptions, TheBotNameIsAServerOption)
{
    TestServer::Options options;
    options.extraArguments = { QStringLiteral("--telegram-bot"), QStringLiteral("studio_alerts_bot") };
    TestServer server(options);
    const Session session = registerAccount(server, "bot@community.example");
    const auto reply = send(server, "POST", "/notifications/telegram", nlohmann::json::object(), session.token);
    // The default of an empty string turns a reply without "url" into a failed expectation instead
    // of an exception.
    EXPECT_EQ(parsed(reply).value("url", std::string()).rfind("https://t.me/studio_alerts_bot?start=", 0), 0u);
}

TEST(ServerCommunitySchema, AnExistingDataFolderGainsTheCommunityTablesAndKeepsItsData)
{
    QTemporaryDir folder;
    const std::filesystem::path file = folder.filePath(QStringLiteral("zadudozere-server.sqlite")).toStdString();
    {
        // The inner scope closes this database before the same file is opened again, so the row
        // has to come from disk.
        zd::server::Database old(file);
        old.locked([](SQLite::Database& db) {
            db.exec("INSERT INTO users (id, email, name, password_hash, created_at, last_active) "
                    "VALUES ('u1', 'old@example.com', 'Old', 'x', 1, 1)");
        });
    }
    zd::server::Database reopened(file);
    zd::server::community::createSchema(reopened);
    // The second call checks that creating the schema is repeatable, as it would be on each start
    // with an existing folder.
    zd::server::community::createSchema(reopened);
    reopened.locked([](SQLite::Database& db) {
        EXPECT_EQ(db.execAndGet("SELECT name FROM users WHERE id = 'u1'").getString(), "Old");
        for (const char* table : { "community_posts", "memberships", "friendships", "conversations", "messages",
                                   "sale_proofs", "telegram_links", "avatars" })
            EXPECT_TRUE(db.tableExists(table)) << table;
    });
}
