/*
 * Takes one account through registration, login and a password reset on a server that writes a log
 * file, collecting each password and session token on the way. Then it reads the files in the data
 * and log folders as raw bytes and searches them for those secrets.
 */
#include "ServerTestSupport.h"

#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace zd::test;
using namespace zd::test::server;

namespace {

// Every byte the server keeps on disk: its database (with the write-ahead log), the outbox,
// the media and the log file.
QByteArray everythingOnDisk(const QStringList& folders)
{
    // File contents are joined into one buffer, so a single search covers databases, logs and
    // media alike, whatever their format.
    QByteArray all;
    for (const QString& folder : folders) {
        QDirIterator files(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            QFile file(files.next());
            if (file.open(QIODevice::ReadOnly))
                all += file.readAll();
        }
    }
    return all;
}

} // namespace

TEST(ServerSecrets, PasswordsAndTokensNeverReachDiskOrLogInTheClear)
{
    // Declared outside the block of the server, so the folder is deleted only after the server has
    // been destroyed.
    QTemporaryDir logDir;
    const QString logFile = logDir.filePath(QStringLiteral("server.log"));
    TestServer::Options options;
    options.extraArguments = { QStringLiteral("--log-file"), logFile };
    const std::string firstPassword = "Sekret-Pass-Ыы-1";
    const std::string secondPassword = "Another-Sekret-2";
    std::vector<std::string> tokens;
    {
        TestServer server(options);
        tokens.push_back(registerAccount(server, "secret@example.com", firstPassword).token);
        tokens.push_back(login(server, "secret@example.com", firstPassword).token);
        send(server, "POST", "/auth/reset/request", { { "email", "secret@example.com" }, { "code", "" }, { "password", "" } });
        // The confirmation needs the code issued by the request just before it, so the order of
        // the two matters.
        const std::string code = server.lastCode(QStringLiteral("secret@example.com")).toStdString();
        ASSERT_EQ(send(server, "POST", "/auth/reset/confirm",
                       { { "email", "secret@example.com" }, { "code", code }, { "password", secondPassword } })
                      .status,
                  200);
        tokens.push_back(login(server, "secret@example.com", secondPassword).token);
        // The requests that carried them are in the log file, by path only.
        ASSERT_EQ(get(server, "/me", tokens.back()).status, 200);

        // Read while the server still runs: closing a SQLite database can fold its write-ahead log
        // into the main file and delete it.
        const QByteArray disk = everythingOnDisk({ server.dataDir(), logDir.path() });
        const QByteArray log = everythingOnDisk({ logDir.path() });
        // Without this line, an empty log would pass the searches below.
        EXPECT_TRUE(log.contains("POST /auth/login 200")) << "the log file is written";
        for (const std::string& secret : { firstPassword, secondPassword }) {
            EXPECT_FALSE(disk.contains(QByteArray::fromStdString(secret))) << secret;
        }
        for (const std::string& token : tokens) {
            // Fixes the token's form, so that the search is for a full 64-character value.
            ASSERT_EQ(token.size(), 64u);
            EXPECT_FALSE(disk.contains(QByteArray::fromStdString(token))) << token;
        }
    }
}
