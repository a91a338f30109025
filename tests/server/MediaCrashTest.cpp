#include "ServerTestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <gtest/gtest.h>

using namespace zd::test;
using namespace zd::test::server;

namespace {

const QByteArray keptBytes("a finished upload", 17);

TestServer::Options on(const QTemporaryDir& data)
{
    TestServer::Options options;
    options.dataDir = data.path();
    return options;
}

// Every file of the media folder, temporary ones included.
QStringList mediaFiles(const QTemporaryDir& data)
{
    return QDir(data.filePath(QStringLiteral("media"))).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

std::vector<std::string> mediaRecords(const QTemporaryDir& data)
{
    SQLite::Database db(data.filePath(QStringLiteral("zadudozere-server.sqlite")).toStdString(), SQLite::OPEN_READWRITE);
    SQLite::Statement query(db, "SELECT id FROM media ORDER BY id");
    std::vector<std::string> ids;
    while (query.executeStep())
        ids.push_back(query.getColumn(0).getString());
    return ids;
}

// A server on the data folder with one account and one finished upload; the upload's id.
std::string prepare(const QTemporaryDir& data)
{
    TestServer server(on(data));
    const Session session = registerAccount(server, "uploader@example.com");
    const auto stored = uploadMedia(server, session.token, QStringLiteral("kept.wav"), keptBytes);
    EXPECT_EQ(stored.status, 200);
    return parsed(stored).value("id", std::string());
}

// What a start finds: only the finished upload, with its record, still readable.
void expectOnlyTheKeptUpload(const QTemporaryDir& data, const std::string& kept)
{
    TestServer server(on(data));
    EXPECT_EQ(mediaFiles(data), QStringList { QString::fromStdString(kept) });
    EXPECT_EQ(mediaRecords(data), std::vector<std::string> { kept });
    const Session session = login(server, "uploader@example.com");
    const auto fetched = get(server, "/media/" + kept, session.token);
    EXPECT_EQ(fetched.status, 200);
    EXPECT_EQ(fetched.body, keptBytes);
}

} // namespace

// The process dies as under kill -9 at each step of an upload: after the bytes are written, and
// after their record is; the next start finds neither half of that upload.
TEST(ServerMediaCrash, AKillDuringAnUploadLeavesNeitherHalf)
{
    QTemporaryDir data;
    const std::string kept = prepare(data);
    ASSERT_FALSE(kept.empty());
    struct Case {
        const char* point;
        std::size_t records;  // right after the kill
    };
    for (const Case& c : { Case { "media-file-written", 1 }, Case { "media-record-written", 2 } }) {
        SCOPED_TRACE(c.point);
        {
            TestServer server(on(data));
            const Session session = login(server, "uploader@example.com");
            ASSERT_EQ(send(server, "POST", "/__test/crash", { { "at", c.point } }).status, 200);
            EXPECT_EQ(uploadMedia(server, session.token, QStringLiteral("cut.wav"), QByteArray(64 * 1024, 'c')).status, 0)
                << "the server died with the upload";
            // The kill left a temporary file and, at the later point, its record.
            EXPECT_EQ(mediaFiles(data).size(), 2);
            EXPECT_TRUE(mediaFiles(data).first().startsWith(u'.'));
            EXPECT_EQ(mediaRecords(data).size(), c.records);
        }
        expectOnlyTheKeptUpload(data, kept);
    }
}

// What crashes of earlier versions and a removal cut short left behind goes at the next start: a
// temporary file, a file without a record, a record without a file.
TEST(ServerMediaCrash, LeftoversAreSweptAtStart)
{
    QTemporaryDir data;
    const std::string kept = prepare(data);
    ASSERT_FALSE(kept.empty());
    std::string lost;
    {
        TestServer server(on(data));
        const Session session = login(server, "uploader@example.com");
        lost = parsed(uploadMedia(server, session.token, QStringLiteral("lost.wav"), "bytes")).value("id", std::string());
        ASSERT_FALSE(lost.empty());
    }
    const QDir media(data.filePath(QStringLiteral("media")));
    ASSERT_TRUE(QFile::remove(media.filePath(QString::fromStdString(lost))));
    for (const char* leftover : { ".0123456789abcdef0123456789abcdef.9f8e7d6c5b4a.tmp", "fedcba9876543210fedcba9876543210" }) {
        QFile file(media.filePath(QString::fromLatin1(leftover)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("half");
    }
    expectOnlyTheKeptUpload(data, kept);
}
