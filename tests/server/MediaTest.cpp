/*
 * Drives the media routes of a running test server: an upload answers with a JSON record, and the
 * `id` in it names the file in later GET and DELETE requests under /media/. Each test starts a
 * server of its own and registers its accounts there first, since their session tokens go with the
 * requests. Statuses are checked together with the exact refusal texts, so rewording a message on
 * the server breaks these tests.
 */
#include "ServerTestSupport.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace zd::test;
using namespace zd::test::server;

TEST(ServerMedia, UploadIsReadableByAnySignedInUserAndDeletableOnlyByItsUploader)
{
    TestServer server;
    const Session uploader = registerAccount(server, "uploader@example.com");
    const Session other = registerAccount(server, "other@example.com");
    // The explicit length takes the 8 signature bytes as they are; with the 1000 zero bytes they
    // make the 1008 expected as `size`. Signature and zeros are no decodable picture, so an upload
    // has to pass without one.
    QByteArray bytes("\x89PNG\r\n\x1a\n", 8);
    bytes.append(QByteArray(1000, '\0'));

    // Cyrillic, a space and an upper-case extension must all come back unchanged in `name`.
    const auto stored = uploadMedia(server, uploader.token, QStringLiteral("обложка трека.PNG"), bytes);
    ASSERT_EQ(stored.status, 200) << stored.body.toStdString();
    const nlohmann::json attachment = parsed(stored);
    EXPECT_EQ(attachment.at("name"), "обложка трека.PNG");
    EXPECT_EQ(attachment.at("mime"), "image/png");
    EXPECT_EQ(attachment.at("size"), 1008);
    const std::string id = attachment.at("id");
    ASSERT_FALSE(id.empty());

    const auto fetched = get(server, "/media/" + id, other.token);
    EXPECT_EQ(fetched.status, 200);
    EXPECT_EQ(fetched.body, bytes);

    const auto refused = send(server, "DELETE", "/media/" + id, nlohmann::json::object(), other.token);
    EXPECT_EQ(refused.status, 403);
    EXPECT_EQ(errorText(refused), "Удалить файл может только тот, кто его загрузил");
    // The refused DELETE must have removed nothing, so the file is fetched again before its
    // uploader deletes it.
    EXPECT_EQ(get(server, "/media/" + id, uploader.token).status, 200);

    const auto removed = send(server, "DELETE", "/media/" + id, nlohmann::json::object(), uploader.token);
    EXPECT_EQ(removed.status, 200);
    EXPECT_EQ(parsed(removed), nlohmann::json({ { "ok", true } }));
    const auto gone = get(server, "/media/" + id, uploader.token);
    EXPECT_EQ(gone.status, 404);
    EXPECT_EQ(errorText(gone), "Файл не найден");
}

TEST(ServerMedia, UploadsAreLimitedToTenMebibytes)
{
    TestServer server;
    const Session session = registerAccount(server, "big@example.com");
    // The limit is inclusive: 10 × 1024 × 1024 = 10'485'760 bytes pass, and one byte more is
    // answered with 413.
    const auto atLimit = uploadMedia(server, session.token, QStringLiteral("limit.wav"), QByteArray(10'485'760, 'a'));
    EXPECT_EQ(atLimit.status, 200);
    EXPECT_EQ(parsed(atLimit).value("size", 0), 10'485'760);

    const auto over = uploadMedia(server, session.token, QStringLiteral("over.wav"), QByteArray(10'485'761, 'a'));
    EXPECT_EQ(over.status, 413);
    EXPECT_EQ(errorText(over), "Файл больше 10 МБ");
}

TEST(ServerMedia, RefusedUploadsAndUnknownIds)
{
    TestServer server;
    const Session session = registerAccount(server, "media@example.com");
    const auto purpose = uploadMedia(server, session.token, QStringLiteral("a.txt"), "x", QStringLiteral("banner"));
    EXPECT_EQ(purpose.status, 400);
    EXPECT_EQ(errorText(purpose), "Неизвестное назначение файла");
    // A name of nothing but spaces counts as missing.
    const auto unnamed = uploadMedia(server, session.token, QStringLiteral("  "), "x");
    EXPECT_EQ(unnamed.status, 400);
    EXPECT_EQ(errorText(unnamed), "Укажите имя файла");

    // Names never become paths, and ids that are not ours never reach the disk.
    const auto named = uploadMedia(server, session.token, QStringLiteral("../../zadudozere-server.sqlite"), "payload");
    ASSERT_EQ(named.status, 200);
    EXPECT_EQ(parsed(named).at("mime"), "application/octet-stream");
    // Two steps up from a folder directly inside the data folder lead beside the data folder,
    // which is where this looks for a stray file.
    EXPECT_FALSE(QFile::exists(QDir(server.dataDir()).filePath(QStringLiteral("../zadudozere-server.sqlite"))));
    // An id of 32 hex digits that no upload returned, a bare file name, and two paths with a
    // percent-encoded slash or dots all get the same 404.
    for (const char* path : { "/media/0123456789abcdef0123456789abcdef", "/media/zadudozere-server.sqlite",
                              "/media/..%2Fzadudozere-server.sqlite", "/media/%2E%2E" }) {
        SCOPED_TRACE(path);
        const auto reply = get(server, path, session.token);
        EXPECT_EQ(reply.status, 404);
        EXPECT_FALSE(reply.body.startsWith("SQLite format"));
    }
}
