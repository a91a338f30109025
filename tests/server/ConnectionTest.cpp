// The server as a process on its port: one per port, and answering new clients while others hold
// connections open.

#include "ServerTestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <atomic>
#include <memory>
#include <thread>

using namespace zd::test;
using namespace zd::test::server;
using namespace std::chrono_literals;

namespace {

// Requests the server answers without a session: 401 for /me.
const std::string meRequest = "GET /me HTTP/1.1\r\nHost: x\r\n\r\n";

std::vector<std::unique_ptr<RawConnection>> connect(TestServer& server, int count)
{
    std::vector<std::unique_ptr<RawConnection>> connections;
    for (int i = 0; i < count; ++i)
        connections.push_back(std::make_unique<RawConnection>(server.port()));
    return connections;
}

// Clients that hold the server's connections the way a careless or hostile client does, from a
// thread of their own until stopped: some send a request's head one byte at a time, others
// poll on kept-alive connections.
class HoldingClients {
public:
    HoldingClients(TestServer& server, int dripping, int polling)
        : dripping_(connect(server, dripping))
        , polling_(connect(server, polling))
    {
        for (auto& connection : dripping_)
            connection->send("GET /me HTTP/1.1\r\nHost: x\r\nX-Slow: ");
        for (auto& connection : polling_)
            connection->send(meRequest);
        thread_ = std::thread([this] { hold(); });
    }

    ~HoldingClients()
    {
        stop_ = true;
        thread_.join();
    }

private:
    // A byte every half second and a poll every two: well inside the pauses the server allows
    // within a request and between two, so only a bound on the whole holds them off.
    void hold()
    {
        for (int tick = 1; !stop_; ++tick) {
            std::this_thread::sleep_for(500ms);
            for (auto& connection : dripping_)
                connection->send("a");
            for (auto& connection : polling_) {
                connection->drain();
                if (tick % 4 == 0)
                    connection->send(meRequest);
            }
        }
    }

    std::vector<std::unique_ptr<RawConnection>> dripping_;
    std::vector<std::unique_ptr<RawConnection>> polling_;
    std::atomic<bool> stop_ { false };
    std::thread thread_;
};

} // namespace

TEST(ServerProcess, ASecondServerOnTheSamePortExitsWithAReason)
{
    TestServer first;
    QTemporaryDir otherData;
    QProcess second;
    second.start(QStringLiteral(ZD_SERVER_EXECUTABLE),
                 { QStringLiteral("--port"), QString::number(first.port()), QStringLiteral("--data"), otherData.path() });
    ASSERT_TRUE(second.waitForFinished(30000)) << "the second server is still running";
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_NE(second.exitCode(), 0);
    EXPECT_EQ(second.readAllStandardOutput(), QByteArray()) << "it never said it was listening";
    EXPECT_THAT(second.readAllStandardError().toStdString(),
                testing::HasSubstr("127.0.0.1:" + std::to_string(first.port()) + ": the port is in use"));
    EXPECT_EQ(get(first, "/me").status, 401) << "the first server still answers";
}

// The second server used to open the data folder and sweep what it took for leftovers of
// interrupted uploads before it found the port taken: files of the running server's uploads.
TEST(ServerProcess, ASecondServerOnTheSamePortLeavesTheDataFolderAlone)
{
    TestServer first;
    const QString media = QDir(first.dataDir()).filePath(QStringLiteral("media"));
    // A file without a record, as an upload leaves it between writing its file and its record.
    const QString upload = QDir(media).filePath(QStringLiteral("fedcba9876543210fedcba9876543210"));
    {
        QFile file(upload);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("being uploaded");
    }
    QProcess second;
    second.start(QStringLiteral(ZD_SERVER_EXECUTABLE),
                 { QStringLiteral("--port"), QString::number(first.port()), QStringLiteral("--data"), first.dataDir() });
    ASSERT_TRUE(second.waitForFinished(30000)) << "the second server is still running";
    EXPECT_NE(second.exitCode(), 0);
    EXPECT_TRUE(QFile::exists(upload)) << "the second server swept the first one's file";
}

// Every connection holds a descriptor; with the usual soft limit of 1024 the server could hold
// no more clients than that, whatever the hard limit allows.
TEST(ServerProcess, TheDescriptorLimitIsRaisedToTheHardLimit)
{
    rlimit own {};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &own), 0);
    if (own.rlim_max < 512)
        GTEST_SKIP() << "the hard limit leaves nothing to raise";
    QTemporaryDir data;
    QProcess server;
    server.setChildProcessModifier([hard = own.rlim_max] {
        const rlimit low { 256, hard };
        setrlimit(RLIMIT_NOFILE, &low);
    });
    server.start(QStringLiteral(ZD_SERVER_EXECUTABLE), { QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--data"), data.path() });
    ASSERT_TRUE(server.waitForReadyRead(30000)) << "the server did not start";
    QFile limits(QStringLiteral("/proc/%1/limits").arg(server.processId()));
    ASSERT_TRUE(limits.open(QIODevice::ReadOnly));
    const QString openFiles = QString::fromLatin1(limits.readAll()).split(QLatin1Char('\n')).filter(QStringLiteral("Max open files")).value(0);
    server.terminate();
    server.waitForFinished(30000);
    const QStringList values = openFiles.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    ASSERT_GE(values.size(), 5) << openFiles.toStdString();
    EXPECT_EQ(values[3].toStdString(), values[4].toStdString()) << "soft and hard limit: " << openFiles.toStdString();
}

// A hundred clients dripping a request's head and a hundred polling on kept-alive connections
// used to take every worker, and a new client then waited for ever. The bound on the new client's
// wait only tells "answered" from "not answered"; it is generous for a loaded machine.
TEST(ServerProcess, ClientsHoldingConnectionsLeaveRoomForANewOne)
{
    TestServer server;
    HoldingClients holding(server, 100, 100);
    std::this_thread::sleep_for(1500ms);

    RawConnection newcomer(server.port());
    newcomer.send(meRequest);
    const auto reply = newcomer.readReply(10s);
    ASSERT_TRUE(reply) << "a new client got no answer";
    EXPECT_EQ(reply->status, 401);
    EXPECT_EQ(reply->error(), "Требуется вход в аккаунт");
}
