/*
 * Drives an administration view against the test server through a real account object, without a
 * person at the screen. A test first signs in and fills the server, then opens the view, acts on
 * it and reads back either what the view holds or which requests the server saw. Signing in has to
 * come before openConsole, because the view is built over the account as it stands. openDetail,
 * rowNames and answerAlert dereference the view, so they need openConsole first.
 */
#pragma once

#include "ui/features/Account/account_screen_support.h"

#include "services/Cloud/CloudReplies.h"
#include "ui/features/Admin/AdminUserDetail.h"
#include "ui/features/Admin/AdminUserList.h"
#include "ui/features/Admin/AdministrationView.h"

#include <QJsonArray>
#include <QListView>
#include <QMessageBox>
#include <QStackedWidget>

#include <memory>

namespace zd::test {

// The stand-in server with a signed-in owner (or admin) and the console over that account.
class AdminConsoleTest : public AccountScreenTest {
protected:
    // Registers `email`, gives it `role` and signs the account in with its token.
    void signInAs(const QString& email, const QString& role)
    {
        const QJsonObject auth = registerAccount(server, email, password);
        // The role is set before /me is asked, so the user stored in the account comes from a
        // reply made after the change and not from the registration.
        setRole(email, role);
        CloudAccountTestProbe::setToken(*account, auth.value("token").toString());
        CloudUser user = CloudAccount::decode<UserReply>(server.call("GET", "/me", {}, auth.value("token").toString()).body).user;
        CloudAccountTestProbe::setUser(*account, user);
        token = auth.value("token").toString();
    }

    // Returns void because ASSERT_EQ leaves the function with a plain return. A failure ends only
    // this helper; the caller goes on with its next line.
    void setRole(const QString& email, const QString& role)
    {
        const QJsonObject body{{"email", email}, {"role", role}};
        ASSERT_EQ(server.call("POST", "/__test/account", QJsonDocument(body).toJson()).status, 200);
    }

    // Accounts nobody signs in to; their ids in order.
    QStringList createAccounts(const std::vector<std::pair<QString, QString>>& accounts)
    {
        QJsonArray list;
        for (const auto& [email, name] : accounts)
            list.append(QJsonObject{{"email", email}, {"name", name}});
        const auto reply = server.call("POST", "/__test/accounts", QJsonDocument(QJsonObject{{"accounts", list}}).toJson());
        // EXPECT and not ASSERT, since a function that returns a value cannot use ASSERT. A reply
        // without "ids" then gives an empty list.
        EXPECT_EQ(reply.status, 200);
        QStringList ids;
        for (const QJsonValue id : reply.json().object().value("ids").toArray())
            ids.append(id.toString());
        return ids;
    }
    // value(0) turns an empty list into an empty string, so a failed creation does not index out
    // of range here.
    QString createAccount(const QString& email, const QString& name) { return createAccounts({{email, name}}).value(0); }

    // A workspace reply for scripts: the account `id` named `name` with the given contacts and tasks.
    static QByteArray workspaceReply(const QString& id, const QString& name, const QJsonArray& contacts = {},
                                     const QJsonArray& tasks = {}, const QJsonObject& profile = {},
                                     const QString& role = QStringLiteral("user"))
    {
        const QJsonObject user{{"id", id},         {"email", name.toLower() + "@example.com"},
                               {"name", name},     {"role", role},
                               {"profile", profile}, {"blocked", false},
                               {"inactive", false}, {"createdAt", 1.7e12},
                               {"lastActive", 1.7e12}};
        // Contacts may name only the members a test cares about. {"id":"1","name":"Oleg"} gains
        // twelve empty strings, a zero leadScore and createdAt and an empty comments array.
        // Members already present are kept, and neither id nor name is filled in. Tasks get no
        // such defaults and go out as given.
        QJsonArray leads;
        for (const QJsonValue value : contacts) {
            QJsonObject lead = value.toObject();
            for (const char* key : {"realName", "email", "instagram", "country", "city", "genre", "notes", "tags", "kindRaw",
                                    "typeRaw", "statusRaw", "contactChannelsJSON"})
                if (!lead.contains(QLatin1String(key)))
                    lead.insert(QLatin1String(key), QString());
            for (const char* key : {"leadScore", "createdAt"})
                if (!lead.contains(QLatin1String(key)))
                    lead.insert(QLatin1String(key), 0);
            if (!lead.contains(QLatin1String("comments")))
                lead.insert(QLatin1String("comments"), QJsonArray{});
            leads.append(lead);
        }
        const QJsonObject data{{"contacts", leads}, {"tasks", tasks}, {"credits", QJsonArray{}}, {"schemaVersion", 2}};
        return QJsonDocument(QJsonObject{{"version", 3}, {"data", data}, {"user", user}}).toJson(QJsonDocument::Compact);
    }

    // Opens the console and waits for its first page.
    void openConsole()
    {
        // The view works on *account by reference. A second call builds the new view before the
        // old one is destroyed.
        console = std::make_unique<ui::AdministrationView>(*account);
        console->resize(1280, 800);
        console->show();
        ASSERT_TRUE(waitUntil([&] { return !console->loading(); }));
    }

    // Selects an account as a tap on its row does and waits for its detail.
    void openDetail(const QString& id)
    {
        console->select(id);
        // The id is compared as well, so a detail still open for another account does not end the
        // wait early.
        ASSERT_TRUE(waitUntil([&] { return console->detail() && console->detail()->user().id == id; }));
    }

    // Reads the view's user list and not painted cells, in the order the view holds it.
    std::vector<QString> rowNames() const
    {
        std::vector<QString> out;
        for (const CloudUser& user : console->users())
            out.push_back(user.name);
        return out;
    }

    // The raw targets of the requests to paths starting with `prefix`, in order.
    std::vector<QString> targets(const QString& method, const QString& prefix = QStringLiteral("/admin/"))
    {
        std::vector<QString> out;
        for (const QJsonObject& entry : seen()) {
            const QString target = entry.value("target").toString();
            if (entry.value("method").toString() == method && target.startsWith(prefix))
                out.push_back(target);
        }
        return out;
    }

    // Bodies of the PATCH requests to any path, unlike targets(), which also filters by prefix.
    std::vector<QJsonObject> patches()
    {
        std::vector<QJsonObject> out;
        for (const QJsonObject& entry : seen())
            if (entry.value("method").toString() == QLatin1String("PATCH"))
                out.push_back(bodyOf(entry));
        return out;
    }

    // Presses a button of the open confirmation by its text.
    void answerAlert(const QString& text)
    {
        QMessageBox* alert = console->accessAlert();
        ASSERT_NE(alert, nullptr);
        for (QAbstractButton* button : alert->buttons()) {
            if (button->text() == text) {
                // Returns straight after the click: the answer may close the box, and falling out
                // of the loop means that no button matched.
                click(button);
                return;
            }
        }
        ADD_FAILURE() << "no button " << text.toStdString();
    }

    // Declared before console, so it is destroyed after the view that refers to it.
    std::unique_ptr<CloudAccount> account = makeAccount();
    // Empty until signInAs; lets a test call the server directly as the signed-in user.
    QString token;
    std::unique_ptr<ui::AdministrationView> console;
};

} // namespace zd::test
