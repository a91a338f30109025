/*
 * Checks what /releases/latest answers while release.json is absent, complete and then incomplete.
 * One server runs throughout, so a changed file has to show without a restart.
 */
#include "ServerTestSupport.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace zd::test;
using namespace zd::test::server;

namespace {

// WriteOnly truncates, so each call replaces the whole file, and the QFile destructor closes it
// before the next request. A failed ASSERT_TRUE leaves only this helper, not the calling test.
void writeReleaseFile(TestServer& server, const QByteArray& text)
{
    QFile file(server.dataDir() + QStringLiteral("/release.json"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
}

} // namespace

TEST(ServerReleases, LatestComesFromTheDataFolderWithADefault)
{
    TestServer server;
    const Session session = registerAccount(server, "release@example.com");

    const nlohmann::json fallback = parsed(get(server, "/releases/latest", session.token));
    EXPECT_EQ(fallback.at("version"), "1.0.0");
    EXPECT_TRUE(fallback.at("url").is_string());
    EXPECT_TRUE(fallback.at("notes").is_string());

    // `extra` must not reach the reply.
    writeReleaseFile(server, R"({"version": "1.10", "url": "https://zadudozere.app/get", "notes": "Новое", "extra": 1})");
    EXPECT_EQ(parsed(get(server, "/releases/latest", session.token)),
              nlohmann::json({ { "version", "1.10" }, { "url", "https://zadudozere.app/get" }, { "notes", "Новое" } }));

    // Without `notes` the file is an error; the default does not fill the gap.
    writeReleaseFile(server, R"({"version": "2.0", "url": "https://zadudozere.app/get"})");
    const auto broken = get(server, "/releases/latest", session.token);
    EXPECT_EQ(broken.status, 500);
    EXPECT_EQ(errorText(broken), "Сведения о выпуске недоступны");
}
