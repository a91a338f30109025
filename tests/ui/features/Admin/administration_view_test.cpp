/*
 * Drives the administration console against a test server and compares the requests it sends with
 * what it shows. The fixture signs in, a test puts accounts on the server, opens the console and
 * works its widgets, then waits for the replies and reads the rows, the detail, the error and the
 * request log. That log keeps growing, so tests that compare exact requests clear it after their
 * setup. A scripted reply must be set before the request it answers; its delay lets replies
 * overtake each other or outlive the console. An owner may change access, an admin may only look.
 */
#include "admin_console_support.h"

#include "support/Screenshot.h"

#include <QCheckBox>
#include <QFileInfo>

using namespace zd;
using namespace zd::test;

namespace {

// The signed-in account is listed too, in row 0, so counts are one above the accounts a test
// creates and the first created account is row 1.
const QString ownerEmail = QStringLiteral("boss@example.com");

class AdministrationViewTest : public AdminConsoleTest {
protected:
    // Signed in as an owner, since the role and block buttons in the detail are offered to that
    // role and hidden from an admin.
    void SetUp() override { signInAs(ownerEmail, QStringLiteral("owner")); }
};

} // namespace

TEST_F(AdministrationViewTest, OpeningListsTheFirstPageWithTheRoleLabels)
{
    createAccounts({{"admin1@example.com", "Админ"}, {"plain@example.com", "plain"}});
    setRole("admin1@example.com", "Admin");   // differs from "admin" in letter case only
    // Drops what the setup sent, so the exact comparison below sees the console's own requests and
    // would catch a second page load.
    server.clearRequests();
    openConsole();

    EXPECT_EQ(targets("GET"), std::vector<QString>{"/admin/users?q=&inactive=0&offset=0"});
    // Two created accounts plus the owner.
    ASSERT_EQ(console->users().size(), 3u);
    const QModelIndex admin = console->userList()->model()->index(1, 0);
    // The stored "Admin" is labelled as an ordinary user: the role is matched letter for letter,
    // so only the exact spelling earns the administrator label.
    EXPECT_EQ(admin.data(ui::AdminUserListModel::summaryRole).toString(), QStringLiteral("0 лидов · Пользователь"));
    EXPECT_EQ(console->userList()->model()->index(0, 0).data(ui::AdminUserListModel::summaryRole).toString(),
              QStringLiteral("0 лидов · Владелец"));
    EXPECT_EQ(admin.data(ui::AdminUserListModel::initialRole).toString(), QStringLiteral("А"));
    // Three rows fit into the first page, so there is no next page to offer.
    EXPECT_FALSE(shown(console.get(), "loadMore"));
    EXPECT_TRUE(shown(console.get(), "placeholder"));
    EXPECT_EQ(label(console.get(), "title")->text(), QStringLiteral("Администрирование"));
}

// The lead count in a row takes the form its number asks for.
TEST(AdminUserListModelTest, TheLeadCountTakesItsRussianForm)
{
    // The form follows the last digit except in the teens: 1 and 21 take "лид", 3 takes "лида",
    // but 11 takes "лидов" although it ends in 1. A missing count reads as 0.
    const std::pair<std::optional<qint64>, const char*> cases[] = {
        { std::nullopt, "0 лидов · Пользователь" }, { 1, "1 лид · Пользователь" },  { 3, "3 лида · Пользователь" },
        { 11, "11 лидов · Пользователь" },          { 21, "21 лид · Пользователь" }, { 25, "25 лидов · Пользователь" },
    };
    for (const auto& [count, summary] : cases) {
        CloudUser user;
        user.role = QStringLiteral("user");
        user.leadCount = count;
        // An absent count is printed as -1 when the check fails, which tells it from a real
        // number.
        EXPECT_EQ(ui::AdminUserListModel::summary(user), QString::fromUtf8(summary)) << count.value_or(-1);
    }
}

TEST_F(AdministrationViewTest, SearchAndToggleAskTheServerWithTheEncodedText)
{
    openConsole();
    server.clearRequests();
    type(field(console.get(), "search"), QStringLiteral("a b&c"));
    EXPECT_TRUE(targets("GET").empty()) << "typing alone loads nothing";

    // The toggle searches at once and takes along the text typed but not yet submitted; Return
    // then sends the same search again, hence two equal requests.
    control<QCheckBox>(console.get(), "inactive")->click();
    QTest::keyClick(field(console.get(), "search"), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return targets("GET").size() == 2 && !console->loading(); }));
    // The space becomes %20 and the ampersand %26; sent bare, the ampersand would end the q
    // parameter and cut the search to "a b".
    for (const QString& target : targets("GET"))
        EXPECT_EQ(target, QStringLiteral("/admin/users?q=a%20b%26c&inactive=1&offset=0"));
    EXPECT_TRUE(console->users().empty());
}

TEST_F(AdministrationViewTest, LoadMoreAppendsTheNextPageOnceEvenWhenPressedTwice)
{
    std::vector<std::pair<QString, QString>> accounts;
    // With the owner this makes 61 accounts: a first page of 50 and 11 left for the second.
    for (int i = 0; i < 60; ++i)
        accounts.emplace_back(QStringLiteral("p%1@example.com").arg(i), QStringLiteral("p%1").arg(i));
    createAccounts(accounts);
    openConsole();
    ASSERT_EQ(console->users().size(), 50u);
    ASSERT_TRUE(shown(console.get(), "loadMore"));

    server.clearRequests();
    // Every address contains "@", so the search still matches all 61 accounts and the rows after
    // offset 50 are the same 11.
    type(field(console.get(), "search"), QStringLiteral("@"));   // the new text with the old offset
    // The second press comes before the first reply has moved the offset, so both ask for offset
    // 50 and both replies carry the same rows.
    click(button(console.get(), "loadMore"));
    click(button(console.get(), "loadMore"));
    ASSERT_TRUE(waitUntil([&] { return targets("GET").size() == 2 && !console->loading(); }));
    EXPECT_EQ(targets("GET"), (std::vector<QString>{"/admin/users?q=@&inactive=0&offset=50",
                                                    "/admin/users?q=@&inactive=0&offset=50"}));
    // Counting the distinct ids beside the rows exposes duplicates: 50 + 11 is 61 in both, while
    // appending both replies would give 72 rows with 61 ids.
    std::set<QString> ids;
    for (const CloudUser& user : console->users())
        ids.insert(user.id);
    EXPECT_EQ(console->users().size(), 61u);
    EXPECT_EQ(ids.size(), 61u) << "no account twice";
    EXPECT_FALSE(shown(console.get(), "loadMore"));
}

TEST_F(AdministrationViewTest, AnOlderSearchArrivingLateLeavesTheNewerRows)
{
    // The late reply names an account the server does not have, so its row can't be mistaken for
    // one from the newer search.
    const QByteArray stale = R"({"users":[{"id":"old","email":"old@x","name":"Старый","role":"user","profile":{},)"
                             R"("blocked":false,"inactive":false,"createdAt":1,"lastActive":1}],"nextOffset":null})";
    server.script("GET", "/admin/users", 200, stale, 1500);
    server.clearRequests();
    // Built by hand because tests read loaded rows straight after openConsole(), and here the
    // opening search has to be still unanswered.
    console = std::make_unique<ui::AdministrationView>(*account);
    console->show();
    // The scripted reply goes to whichever search reaches the server first: the newer one is sent
    // only once the server holds the opening one, or the two could swap on a busy machine.
    ASSERT_TRUE(waitUntil([&] { return targets("GET").size() == 1; }));
    click(button(console.get(), "find"));
    // Both replies hold a single row, so the address is what shows that the newer one arrived.
    ASSERT_TRUE(waitUntil([&] { return console->users().size() == 1 && console->users()[0].email == ownerEmail; }));
    // Longer than the 1500 ms delay, so the old reply has come in by the time the rows are checked
    // again.
    QTest::qWait(1800);
    ASSERT_EQ(console->users().size(), 1u);
    EXPECT_EQ(console->users()[0].email, ownerEmail);
    EXPECT_FALSE(console->loading());
}

TEST_F(AdministrationViewTest, OnlyTheLastSelectedAccountsDetailIsShown)
{
    const QString a = createAccount("a@example.com", "Анна");
    const QString b = createAccount("b@example.com", "Борис");
    openConsole();
    // Anna's detail is held back for 1200 ms, so Boris's, asked for second, arrives first.
    server.script("GET", "/admin/users/" + a + "/workspace", 200, workspaceReply(a, "Анна"), 1200);
    console->select(a);
    console->select(b);
    ASSERT_TRUE(waitUntil([&] { return console->detail() != nullptr; }));
    EXPECT_EQ(label(console->detail(), "detailName")->text(), QStringLiteral("Борис"));
    // Waits past the delay: the first account's reply must not replace the detail already shown.
    QTest::qWait(1500);
    ASSERT_NE(console->detail(), nullptr);
    EXPECT_EQ(console->detail()->user().id, b);
    EXPECT_EQ(console->selected(), b);
}

TEST_F(AdministrationViewTest, AFailingWorkspaceKeepsTheRowThePlaceholderAndTheError)
{
    const QString a = createAccount("a@example.com", "Анна");
    openConsole();
    server.script("GET", "/admin/users/" + a + "/workspace", 500, R"({"error":"Хранилище недоступно"})");
    console->select(a);
    ASSERT_TRUE(waitUntil([&] { return !console->error().isEmpty(); }));
    // The label carries the server's own error text, not a general message.
    EXPECT_EQ(label(console.get(), "error")->text(), QStringLiteral("Хранилище недоступно"));
    EXPECT_TRUE(shown(console.get(), "error"));
    EXPECT_TRUE(shown(console.get(), "placeholder"));
    EXPECT_EQ(console->detail(), nullptr);
    // A failed load leaves the selection in place, in the console and in the row's selected role
    // alike; row 1 is Anna, below the owner.
    EXPECT_EQ(console->selected(), a);
    EXPECT_TRUE(console->userList()->model()->index(1, 0).data(ui::AdminUserListModel::selectedRole).toBool());

    click(button(console.get(), "find"));
    ASSERT_TRUE(waitUntil([&] { return console->error().isEmpty(); })) << "a successful page clears the error";
    EXPECT_FALSE(shown(console.get(), "error"));
}

TEST_F(AdministrationViewTest, GrantingSendsAdminWithTheBlockStateThenReloadsListAndDetail)
{
    const QString target = createAccount("t@example.com", "Тимур");
    openConsole();
    openDetail(target);
    EXPECT_EQ(button(console->detail(), "roleButton")->text(), QStringLiteral("Назначить администратором"));
    EXPECT_EQ(button(console->detail(), "blockButton")->text(), QStringLiteral("Заблокировать"));
    // Cleared after the detail has loaded, so the log starts with the change itself.
    server.clearRequests();

    click(button(console->detail(), "roleButton"));
    ASSERT_NE(console->accessAlert(), nullptr);
    EXPECT_EQ(console->accessAlert()->informativeText(),
              QStringLiteral("Администратор сможет просматривать пользователей, их лиды и комментарии."));
    answerAlert(QStringLiteral("Назначить администратором"));
    // The new role in the detail can only come from a reload after the change, and the end of
    // loading means the list has been answered too.
    ASSERT_TRUE(waitUntil([&] {
        return console->detail() && console->detail()->user().role == QLatin1String("admin") && !console->loading();
    }));
    ASSERT_EQ(patches().size(), 1u);
    // The request always states both values, so granting rights has to repeat the current block
    // state, here false.
    EXPECT_EQ(patches()[0], (QJsonObject{{"role", "admin"}, {"blocked", false}}));
    const auto gets = targets("GET");
    // At least three reads: the account before the change, then the list, then the detail. The
    // last two are checked from the end, as their order is fixed.
    ASSERT_GE(gets.size(), 3u);
    EXPECT_EQ(gets[gets.size() - 2], QStringLiteral("/admin/users?q=&inactive=0&offset=0"));
    EXPECT_EQ(gets.back(), "/admin/users/" + target + "/workspace");
    EXPECT_EQ(button(console->detail(), "roleButton")->text(), QStringLiteral("Снять права администратора"));
}

TEST_F(AdministrationViewTest, BlockingAnAdminKeepsTheRoleAndCancelSendsNothing)
{
    const QString target = createAccount("t@example.com", "Тимур");
    setRole("t@example.com", "admin");
    openConsole();
    openDetail(target);
    server.clearRequests();

    click(button(console->detail(), "blockButton"));
    ASSERT_NE(console->accessAlert(), nullptr);
    EXPECT_EQ(console->accessAlert()->informativeText(), QStringLiteral("Блокировка завершит активные сессии пользователя."));
    answerAlert(QStringLiteral("Отмена"));
    ASSERT_TRUE(waitUntil([&] { return console->accessAlert() == nullptr; }));
    // Gives a request sent by mistake time to reach the server before the log is found empty.
    QTest::qWait(100);
    EXPECT_TRUE(seen().empty()) << "nothing is sent";

    // The same button works again after a cancelled alert.
    click(button(console->detail(), "blockButton"));
    answerAlert(QStringLiteral("Заблокировать"));
    ASSERT_TRUE(waitUntil([&] { return console->detail() && console->detail()->user().blocked; }));
    ASSERT_EQ(patches().size(), 1u);
    // Blocking sends the role as it stands; sending "user" here would take the rights away along
    // with the access.
    EXPECT_EQ(patches()[0], (QJsonObject{{"role", "admin"}, {"blocked", true}}));
    EXPECT_EQ(button(console->detail(), "blockButton")->text(), QStringLiteral("Разблокировать"));
}

TEST_F(AdministrationViewTest, AChangeMadeMeanwhileIsNotUndone)
{
    const QString target = createAccount("t@example.com", "Тимур");
    openConsole();
    openDetail(target);
    setRole("t@example.com", "admin");   // another owner's console, after this detail loaded
    server.clearRequests();

    // The detail was loaded with the role "user". The change is built from the account as read
    // again just before sending, so the request says "admin".
    click(button(console->detail(), "blockButton"));
    answerAlert(QStringLiteral("Заблокировать"));
    ASSERT_TRUE(waitUntil([&] { return console->detail() && console->detail()->user().blocked; }));
    ASSERT_EQ(patches().size(), 1u);
    EXPECT_EQ(patches()[0], (QJsonObject{{"role", "admin"}, {"blocked", true}})) << "the rights granted meanwhile stay";

    // Made owner meanwhile: the detail still offers the change, but nothing is sent; both reload.
    setRole("t@example.com", "owner");
    server.clearRequests();
    click(button(console->detail(), "roleButton"));
    answerAlert(QStringLiteral("Снять права"));
    ASSERT_TRUE(waitUntil([&] { return console->detail() && console->detail()->user().role == QLatin1String("owner"); }));
    EXPECT_TRUE(patches().empty()) << "an account that became an owner's is left alone";
    // The reloaded detail shows an owner's account, whose role can't be changed from here.
    EXPECT_FALSE(shown(console->detail(), "roleButton"));
}

TEST_F(AdministrationViewTest, AChangeAlreadyMadeSendsNothingButReloads)
{
    const QString target = createAccount("t@example.com", "Тимур");
    openConsole();
    openDetail(target);
    setRole("t@example.com", "admin");
    server.clearRequests();
    click(button(console->detail(), "roleButton"));
    answerAlert(QStringLiteral("Назначить администратором"));
    ASSERT_TRUE(waitUntil([&] { return console->detail() && console->detail()->user().role == QLatin1String("admin"); }));
    // The account already has the role that was asked for, so there is nothing to change, yet the
    // reads still bring the detail up to date.
    EXPECT_TRUE(patches().empty());
    EXPECT_EQ(targets("GET").size(), 3u) << "the account read before the change, the first page and the detail";
}

TEST_F(AdministrationViewTest, AnIdIsSentAsOneEncodedPathSegment)
{
    const QByteArray page = R"({"users":[{"id":"x/y?z","email":"odd@x","name":"Odd","role":"user","profile":{},)"
                            R"("blocked":false,"inactive":false,"createdAt":1,"lastActive":1}]})";
    // Set before opening, since the first page is what it replaces.
    server.script("GET", "/admin/users", 200, page);
    openConsole();
    server.clearRequests();
    console->select(QStringLiteral("x/y?z"));
    // The server has no such account, so the error is the sign that the request was answered.
    ASSERT_TRUE(waitUntil([&] { return !console->error().isEmpty(); }));
    // The slash goes out as %2F and the question mark as %3F; bare, they would split the path and
    // start a query.
    EXPECT_EQ(targets("GET"), std::vector<QString>{"/admin/users/x%2Fy%3Fz/workspace"});
    EXPECT_EQ(console->error(), QStringLiteral("Пользователь не найден"));
}

TEST_F(AdministrationViewTest, RepliesAfterTheConsoleIsGoneAreDropped)
{
    const QString a = createAccount("a@example.com", "Анна");
    openConsole();
    server.script("GET", "/admin/users/" + a + "/workspace", 200, workspaceReply(a, "Анна"), 500);
    server.script("GET", "/admin/users", 200, R"({"users":[]})", 500);
    console->select(a);
    click(button(console.get(), "find"));
    // Destroyed with both replies still 500 ms away. The wait of 800 ms then runs the event loop
    // through their arrival, and a callback that touched the console would crash there.
    console.reset();
    QTest::qWait(800);
    SUCCEED() << "no reply reached the deleted console";
}

namespace {

class AdministrationViewAsAdminTest : public AdminConsoleTest {
protected:
    void SetUp() override { signInAs(QStringLiteral("helper@example.com"), QStringLiteral("admin")); }
};

} // namespace

TEST_F(AdministrationViewAsAdminTest, AnAdminSeesEverythingButTheAccessButtons)
{
    const QString target = createAccount("t@example.com", "Тимур");
    openConsole();
    openDetail(target);
    EXPECT_FALSE(shown(console->detail(), "roleButton"));
    EXPECT_FALSE(shown(console->detail(), "blockButton"));
    // The community tab is open to an admin as well.
    click(button(console.get(), "communityTab"));
    EXPECT_TRUE(shown(console.get(), "communitySlot"));

    // The same change sent straight to the server with the admin's token is refused, so the rule
    // does not rest on the hidden buttons.
    const QJsonObject body{{"role", "admin"}, {"blocked", false}};
    const auto refused = server.call("PATCH", "/admin/users/" + target, QJsonDocument(body).toJson(), token);
    EXPECT_EQ(refused.status, 403);
    EXPECT_EQ(refused.json().object().value("error").toString(), QStringLiteral("Менять доступ может только владелец"));

    // The signed-in role is read as it is now: made owner, the same detail offers the buttons.
    CloudUser promoted = *account->user();
    // Changes the local copy of the signed-in user alone; no request is made and the detail is not
    // opened again, so the buttons must appear by themselves.
    promoted.role = QStringLiteral("owner");
    CloudAccountTestProbe::setUser(*account, promoted);
    EXPECT_TRUE(shown(console->detail(), "roleButton"));
}

TEST_F(AdministrationViewTest, ScreenshotOfTheConsoleWithADetail)
{
    const QString target = createAccount("lena@example.com", "Лена Beats");
    createAccounts({{"max@example.com", "Макс"}, {"ira@example.com", "Ира"}});
    const QJsonArray comments{QJsonObject{{"id", "c1"}, {"text", "Прислала демо, жду ответ"}, {"createdAt", 1.7e12}}};
    // One lead with a comment and one with neither notes nor comments, so the picture has both a
    // filled and a bare row.
    const QJsonArray contacts{
        QJsonObject{{"id", "l1"}, {"name", "Артём"}, {"email", "artem@mail.ru"}, {"statusRaw", "VIP"}, {"notes", "Дрилл"},
                    {"comments", comments}},
        QJsonObject{{"id", "l2"}, {"name", "Beat Lab"}, {"email", "lab@beats.io"}, {"statusRaw", "New"}, {"notes", ""},
                    {"comments", QJsonArray{}}}};
    const QJsonArray tasks{QJsonObject{{"id", "t1"}, {"title", "Свести трек"}, {"dueDate", 1.7e12}, {"isCompleted", true},
                                       {"isRecurring", false}}};
    openConsole();
    // Has to stand before openDetail(), whose request takes this reply.
    server.script("GET", "/admin/users/" + target + "/workspace", 200,
                  workspaceReply(target, "Лена Beats", contacts, tasks, QJsonObject{{"studio", "Night Lab"}, {"bio", "Trap"}}));
    openDetail(target);
    console->detail()->setLeadSelection(QStringLiteral("l1"));
    // Checks that a picture was written, not what it looks like.
    EXPECT_GT(QFileInfo(saveScreenshot(*console, QStringLiteral("administration_console"))).size(), 0);
}

TEST_F(AdministrationViewTest, TheCommunityTabReadsReportsAndProofsEachTimeItIsShown)
{
    openConsole();
    // Counts reads since the start of the test. The log is not cleared between visits, so the
    // count must equal the visit number.
    const auto reads = [&](const QString& path) { return int(targets(QStringLiteral("GET"), path).size()); };
    for (int visit = 1; visit <= 3; ++visit) {
        SCOPED_TRACE(visit);
        click(button(console.get(), "communityTab"));
        ASSERT_TRUE(waitUntil([&] { return reads(QStringLiteral("/community/reports")) == visit; }));
        ASSERT_TRUE(waitUntil([&] { return reads(QStringLiteral("/rewards/sales")) == visit; }));
        // Leaving the tab makes the next click show it anew, which is what triggers the reads.
        click(button(console.get(), "usersTab"));
    }
}
