/*
 * Signs in to a local test server, saves a task through the editor and waits until the server's
 * request log holds it. The log is the only evidence used: the test looks for a PUT to /workspace
 * whose body lists the typed title. Sign-in must be complete before the reminders and the editor
 * are built, because both work from the signed-in account.
 */
#include "support/AwaitTask.h"
#include "support/KeyTyping.h"
#include "support/MemoryKeychain.h"
#include "support/TemporaryHome.h"
#include "support/TestServer.h"

#include "models/Models.h"
#include "platform/NotificationCenter.h"
#include "services/Cloud/CloudAccount.h"
#include "services/Cloud/SignedInStore.h"
#include "services/Planner/ReminderService.h"
#include "store/ModelContainer.h"
#include "ui/features/Planner/TaskEditor.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace zd;
using namespace zd::ui;

namespace {

const QString email = QStringLiteral("planner@zadudozere.local");
const QString password = QStringLiteral("planner-password-0123");

// The task a save stores reaches the server with the workspace upload that follows it.
TEST(TaskEditorSyncTest, ASavedTaskReachesTheServerInTheWorkspaceUpload)
{
    test::TemporaryHome home;
    test::TestServer server(test::TestServer::Options { {}, { "--seed-email", email, "--seed-password", password }, {} });
    test::MemoryKeychain keychain;
    CloudAccount::Environment environment;
    environment.baseUrl = server.baseUrl().toString();
    environment.credentials = &keychain;
    CloudAccount account(environment);
    CloudAccount::SignInForm form;
    form.email = email;
    form.password = password;
    test::awaitTask(account.authenticate(form));
    ASSERT_TRUE(account.user().has_value()) << account.message().toStdString();
    ASSERT_TRUE(account.container());
    QTemporaryDir dir;
    NotificationCenter center(dir.filePath(QStringLiteral("PendingNotifications.json")));
    ReminderService reminders(signedInStore(account), &center);
    // Forgets the requests made while signing in, so that the search below sees only what follows
    // the save.
    server.clearRequests();

    // Store and followUp keep their defaults here, unlike in PlannerTest::environment(), which
    // records the follow-up instead of running it.
    TaskEditor::Environment editorEnvironment;
    editorEnvironment.account = &account;
    editorEnvironment.reminders = &reminders;
    TaskEditor editor(nullptr, QDateTime::currentDateTime().addDays(2), nullptr, editorEnvironment);
    editor.show();
    test::typeCharacters(editor.titleField(), QStringLiteral("Отправить демо"));
    QTest::mouseClick(editor.saveButton(), Qt::LeftButton);

    const auto uploaded = [&] {
        for (const QJsonValue value : server.requests().array()) {
            const QJsonObject entry = value.toObject();
            if (entry.value("method").toString() != "PUT" || entry.value("path").toString() != "/workspace")
                continue;
            // The log keeps the body as a string inside its own JSON, so it is parsed a second
            // time to reach data.tasks.
            const QJsonObject body = QJsonDocument::fromJson(entry.value("body").toString().toUtf8()).object();
            for (const QJsonValue task : body.value("data").toObject().value("tasks").toArray()) {
                if (task.toObject().value("title").toString() == QStringLiteral("Отправить демо"))
                    return true;
            }
        }
        return false;
    };
    EXPECT_TRUE(QTest::qWaitFor(uploaded, 20000));
    // An EXPECT above lets this wait run even when no upload was seen. The account and the
    // reminders should be idle before the locals they use are destroyed.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !account.syncing() && !reminders.updating(); }, 20000));
}

} // namespace
