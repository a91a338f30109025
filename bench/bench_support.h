#pragma once

// Pieces the benchmarks that talk to the stand-in server share: the server in a data folder of
// its own with a seeded account, a keychain in memory, and running a coroutine to its end.

#include "median.h"
#include "platform/SecureCredentialStore.h"
#include "services/Cloud/CloudAccount.h"
#include "store/ModelContainer.h"
#include "store/ModelContext.h"

#include <QCoro/QCoroTask>
#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QEventLoop>
#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <optional>
#include <stdexcept>
#include <vector>

namespace zd::bench {

inline const QString seedEmail = QStringLiteral("bench@zadudozere.local");
inline const QString seedPassword = QStringLiteral("bench-password-0123");

// The session token stays in memory: a benchmark has no business in the user's keychain.
class MemoryCredentials : public CredentialStore {
public:
    QCoro::Task<std::optional<QString>> read(APICredential slot) override
    {
        const auto found = items_.find(slot);
        co_return found == items_.end() ? std::nullopt : std::optional<QString>(found->second);
    }
    QCoro::Task<> save(QString value, APICredential slot) override
    {
        items_[slot] = value;
        co_return;
    }
    QCoro::Task<> remove(APICredential slot) override
    {
        items_.erase(slot);
        co_return;
    }

private:
    std::map<APICredential, QString> items_;
};

inline void runToEnd(QCoro::Task<> task)
{
    bool done = false;
    QEventLoop loop;
    auto runner = [&]() -> QCoro::Task<> {
        co_await std::move(task);
        done = true;
        loop.quit();
    };
    auto running = runner();
    if (!done)
        loop.exec();
}

// The stand-in server with the seeded account in a data folder of its own.
class Server {
public:
    explicit Server(const QString& dataFolder, const QStringList& extraArguments = {})
    {
        process_.start(QStringLiteral(ZD_SERVER_EXECUTABLE),
                       QStringList { "--port", "0", "--data", dataFolder, "--seed-email", seedEmail, "--seed-password",
                                     seedPassword }
                           + extraArguments);
        static const QRegularExpression listening(QStringLiteral("listening on (http://127\\.0\\.0\\.1:\\d+)"));
        QByteArray seen;
        while (process_.waitForReadyRead(10000)) {
            seen += process_.readAllStandardOutput();
            if (const auto match = listening.match(QString::fromUtf8(seen)); match.hasMatch()) {
                address_ = match.captured(1);
                return;
            }
        }
        throw std::runtime_error("zadudozere-server did not start");
    }
    ~Server()
    {
        process_.terminate();
        process_.waitForFinished(5000);
    }
    const QString& address() const { return address_; }

private:
    QProcess process_;
    QString address_;
};

// Points the account stores and the settings at a home of the benchmark's own; call before the
// application object exists.
inline void useOwnHome(const QTemporaryDir& home)
{
    qputenv("HOME", QFile::encodeName(home.path()));
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.filePath(".local/share")));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath(".config")));
}

// Runs this benchmark's own program again with `arguments`, so a measurement has a process of its
// own; passes on what the child printed and returns the words of its "RESULT ..." line, "RESULT"
// first (none when the child printed no such line).
inline QList<QByteArray> resultOfChild(const QStringList& arguments)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), arguments);
    child.waitForFinished(-1);
    QList<QByteArray> result;
    for (const QByteArray& line : child.readAllStandardOutput().split('\n')) {
        if (line.startsWith("RESULT "))
            result = line.split(' ');
        else if (!line.isEmpty())
            std::printf("%s\n", line.constData());
    }
    std::fflush(stdout);
    return result;
}

// Signs the seeded account in, which opens its store; false (and the account's message on
// standard error) when that fails.
inline bool signInSeed(CloudAccount& account)
{
    CloudAccount::SignInForm form;
    form.email = seedEmail;
    form.password = seedPassword;
    runToEnd(account.authenticate(form));
    if (account.container())
        return true;
    std::fprintf(stderr, "sign-in failed: %s\n", account.message().toUtf8().constData());
    return false;
}

// The stand-in server in a data folder of its own with the seeded account signed in and the
// account's store saved only when the benchmark saves it. Make the application object first.
class SeededAccount {
public:
    explicit SeededAccount(std::chrono::milliseconds transferTimeout)
        : server_(serverData_.path())
        , account_(environment(server_, credentials_, transferTimeout))
    {
        if (!signInSeed(account_))
            throw std::runtime_error("the seeded account did not sign in");
        context().setAutosaveEnabled(false);
    }
    CloudAccount& account() { return account_; }
    ModelContext& context() { return account_.container()->mainContext(); }

private:
    static CloudAccount::Environment environment(const Server& server, MemoryCredentials& credentials,
                                                 std::chrono::milliseconds transferTimeout)
    {
        CloudAccount::Environment environment;
        environment.baseUrl = server.address();
        environment.credentials = &credentials;
        environment.transferTimeout = transferTimeout;
        return environment;
    }

    QTemporaryDir serverData_;
    Server server_;
    MemoryCredentials credentials_;
    CloudAccount account_;
};

} // namespace zd::bench
