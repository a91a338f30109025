/*
 * Runs a whole account session, from sign-in through restore, refusals and logout, while recording
 * each Qt log message, then searches the record for the token, the password and the owner key.
 * LogCapture installs the handler that fills the shared list, and the search starts after its
 * scope has ended.
 */
#include "cloud_support.h"

#include <QLoggingCategory>

using namespace zd;
using namespace zd::test;

namespace {

// A Qt message handler is a plain function without a context pointer, so the list has to be
// global.
QStringList captured;

void capture(QtMsgType, const QMessageLogContext& context, const QString& message)
{
    captured << QString::fromUtf8(context.category ? context.category : "") + ": " + message;
}

// Every message of the process while the test runs, every category switched on.
class LogCapture {
public:
    LogCapture()
        : previous_(qInstallMessageHandler(capture))
    {
        captured.clear();
        QLoggingCategory::setFilterRules(QStringLiteral("*.debug=true\n*.info=true"));
    }
    // Also runs when an ASSERT leaves the test early, so later tests do not inherit the handler.
    // The filter rules are cleared, not put back to earlier ones.
    ~LogCapture()
    {
        QLoggingCategory::setFilterRules(QString());
        qInstallMessageHandler(previous_);
    }

private:
    QtMessageHandler previous_;
};

class CloudLogTest : public CloudTest {
protected:
    CloudLogTest()
        : CloudTest(TestServer::Options { QStringLiteral("owner-key-value"), {}, {} })
    {
    }
};

TEST_F(CloudLogTest, NeitherTheTokenNorThePasswordNorTheOwnerKeyIsEverLogged)
{
    const QString password = QStringLiteral("Пароль-9f3c-секрет");
    registerAccount(server, ownerAddress, password);
    writeOwnerKey("owner-key-value\n");
    QString token;
    {
        LogCapture logs;
        // A control message: without it, an empty record would pass the search below unnoticed.
        qDebug("capture works");
        auto account = makeAccount();
        CloudAccount::SignInForm form;
        form.email = ownerAddress;
        form.password = password;
        awaitTask(account->authenticate(form));
        ASSERT_TRUE(account->user()) << account->message().toStdString();
        EXPECT_EQ(account->user()->role, "owner");
        ASSERT_TRUE(account->token());
        token = *account->token();

        // A second window restores the same session and checks it; then refusals on the way.
        auto again = makeAccount();
        awaitTask(again->restore());
        awaitTask(again->refresh());
        ASSERT_TRUE(again->user());
        server.script("GET", "/me", 500, R"({"error":"boom"})");
        awaitTask(again->refresh());
        // The wrong password still contains the right one, so a log line with either is caught by
        // the same search.
        form.password += "x";
        awaitTask(again->authenticate(form));
        EXPECT_FALSE(again->message().isEmpty());

        awaitTask(account->logout());
        EXPECT_FALSE(account->user());
    }
    ASSERT_TRUE(captured.join('\n').contains("capture works"));
    for (const QString& line : captured) {
        EXPECT_FALSE(line.contains(token)) << line.toStdString();
        EXPECT_FALSE(line.contains(password)) << line.toStdString();
        EXPECT_FALSE(line.contains("owner-key-value")) << line.toStdString();
    }
}

} // namespace
