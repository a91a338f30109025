#include "account_screen_support.h"

#include "core/ProducerProfile.h"
#include "models/Models.h"
#include "platform/Settings.h"
#include "store/ModelContainer.h"
#include "support/Screenshot.h"
#include "ui/design/DesignSystem.h"
#include "ui/design/ClampedText.h"
#include "ui/features/Account/AccountPageView.h"
#include "ui/features/Account/AccountProfileEditor.h"
#include "ui/features/Account/CloudGateView.h"
#include "ui/features/Account/SignInView.h"
#include "ui/features/Root/RootView.h"

#include <QPlainTextEdit>
#include <QScrollArea>

using namespace zd;
using namespace zd::test;
using ui::AccountPageView;
using ui::AccountProfileEditor;

namespace {

const QColor orange = zd::ui::DS::warningText();

// The name and e-mail carry HTML tags on purpose: a label that interpreted markup would be caught
// by the checks in the role test.
CloudUser userWithRole(const QString& role)
{
    CloudUser user;
    user.id = QStringLiteral("u-1");
    user.email = QStringLiteral("<b>mira</b>@example.ru");
    user.name = QStringLiteral("<i>Мира</i>");
    user.role = role;
    return user;
}

class AccountPageTest : public AccountScreenTest {
protected:
    void SetUp() override { account = makeAccount(); }
    // Views go first, so nothing on screen reacts while the account finishes. Waiting for busy and
    // syncing to clear keeps a late reply from reaching a destroyed account, and the last call
    // runs the deletions that views have only queued.
    void TearDown() override
    {
        page.reset();
        gate.reset();
        waitUntil([&] { return !account->busy() && !account->syncing(); });
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Replaces any earlier page, so a reference from a previous call becomes invalid. The exposure
    // check is an EXPECT because gtest's ASSERT macros need a function returning void.
    AccountPageView& showPage()
    {
        page = std::make_unique<AccountPageView>(*account);
        page->resize(1000, 900);
        page->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(page.get()));
        return *page;
    }

    // A registered account signed in through the client, with its store open.
    void signInAs(const QString& email) { signIn(*account, email); }

    // Declared before the views: members are destroyed in reverse order, so the account outlives
    // both even without TearDown.
    std::unique_ptr<CloudAccount> account;
    std::unique_ptr<AccountPageView> page;
    std::unique_ptr<ui::CloudGateView> gate;
};

} // namespace

TEST_F(AccountPageTest, TheRoleLabelComparesTheRoleExactly)
{
    // Only the exact lower-case "owner" and "admin" have titles of their own. "Admin", an empty
    // role and an unknown one all fall back to the ordinary user's title.
    const std::pair<QString, QString> cases[] = {
        { "owner", "Владелец" }, { "admin", "Администратор" }, { "Admin", "Пользователь" },
        { "", "Пользователь" },  { "moderator", "Пользователь" },
    };
    // One page serves all the cases, so the label must follow each change of user and not just
    // read the role at construction.
    AccountPageView& shownPage = showPage();
    for (const auto& [role, text] : cases) {
        CloudAccountTestProbe::setUser(*account, userWithRole(role));
        EXPECT_EQ(label(&shownPage, "roleLabel")->text(), text) << role.toStdString();
    }
    // Names and e-mails are the server's text, never markup.
    EXPECT_EQ(label(&shownPage, "userName")->textFormat(), Qt::PlainText);
    EXPECT_EQ(label(&shownPage, "userName")->text(), "<i>Мира</i>");
    EXPECT_EQ(label(&shownPage, "userEmail")->textFormat(), Qt::PlainText);
}

TEST_F(AccountPageTest, WithoutAUserTheCardGoesAndTheRestStays)
{
    AccountPageView& shownPage = showPage();
    EXPECT_FALSE(shown(&shownPage, "userCard"));
    EXPECT_TRUE(shown(&shownPage, "pageTitle"));
    EXPECT_EQ(label(&shownPage, "pageTitle")->text(), "Аккаунт");
    EXPECT_TRUE(shown(&shownPage, "profileEditor"));
    EXPECT_TRUE(shown(&shownPage, "divider"));
    EXPECT_TRUE(shown(&shownPage, "signOut"));
    EXPECT_FALSE(shown(&shownPage, "accountMessage")) << "an empty message takes no line";

    CloudAccountTestProbe::setUser(*account, userWithRole("owner"));
    EXPECT_TRUE(shown(&shownPage, "userCard"));
    CloudAccountTestProbe::setBusy(*account, true);
    EXPECT_FALSE(button(&shownPage, "signOut")->isEnabled());
    CloudAccountTestProbe::setBusy(*account, false);
    EXPECT_TRUE(button(&shownPage, "signOut")->isEnabled());
}

TEST_F(AccountPageTest, SigningOutDuringASyncIsRefusedInOrange)
{
    signInAs("sync@example.ru");
    AccountPageView& shownPage = showPage();
    // The reply is held for 1500 ms, which leaves the sync still running when the sign-out button
    // is clicked.
    server.script("GET", "/workspace", 200, R"({"version":0,"data":{"contacts":[],"credits":[],"schemaVersion":2,"tasks":[]}})", 1500);
    // The task is kept, not awaited, so the test can act in the middle of the sync. It is awaited
    // at the end, before teardown.
    auto syncing = account->sync();
    ASSERT_TRUE(account->syncing());

    click(button(&shownPage, "signOut"));
    ASSERT_TRUE(waitUntil([&] { return shown(&shownPage, "accountMessage"); }));
    EXPECT_EQ(label(&shownPage, "accountMessage")->text(), "Дождитесь окончания синхронизации");
    EXPECT_EQ(label(&shownPage, "accountMessage")->palette().color(QPalette::WindowText), orange);
    EXPECT_TRUE(account->user());
    EXPECT_TRUE(shown(&shownPage, "userCard"));
    awaitTask(std::move(syncing));
}

// Signing out with the server out of reach keeps the user signed in and says why in Russian.
TEST_F(AccountPageTest, SigningOutOfflineSaysInRussianThatTheServerIsUnreachable)
{
    // The message must be the same Russian text under both default locales, so it cannot depend on
    // the system's language.
    for (const QLocale& locale : { QLocale(QStringLiteral("ru_RU")), QLocale::c() }) {
        SCOPED_TRACE(locale.name().toStdString());
        QLocale::setDefault(locale);
        auto offline = makeAccount([](CloudAccount::Environment& environment) {
            // Nothing listens on this port, so the connection is refused at once and no timeout
            // has to run out.
            environment.baseUrl = QStringLiteral("http://127.0.0.1:%1").arg(closedPort());
        });
        // No server can be reached to sign in, so the session and the user are put in place
        // directly.
        CloudAccountTestProbe::setToken(*offline, QStringLiteral("a-session"));
        CloudAccountTestProbe::setUser(*offline, userWithRole("user"));
        AccountPageView shownPage(*offline);
        shownPage.resize(1000, 900);
        shownPage.show();
        click(button(&shownPage, "signOut"));
        ASSERT_TRUE(waitUntil([&] { return shown(&shownPage, "accountMessage"); }));
        EXPECT_EQ(label(&shownPage, "accountMessage")->text(), "Сервер недоступен: соединение отклонено");
        EXPECT_TRUE(offline->user());
        const QString name = QStringLiteral("account-sign-out-offline-") + (locale == QLocale::c() ? "C" : "ru_RU");
        EXPECT_FALSE(saveScreenshot(shownPage, name, QSize(1000, 900)).isEmpty());
    }
    // The default locale is shared by the whole process, so the tests that follow need it put
    // back.
    QLocale::setDefault(QLocale(QStringLiteral("ru_RU")));
}

TEST_F(AccountPageTest, SigningOutBringsBackTheSignInScreen)
{
    signInAs("leaving@example.ru");
    ui::CloudGateView::Environment environment;
    // With the application reported inactive, the gate's periodic ticks send no requests that
    // could interfere with the sign-out.
    environment.isApplicationActive = [] { return false; };
    environment.updateReminders = []() -> QCoro::Task<> { co_return; };
    gate = std::make_unique<ui::CloudGateView>(*account, environment);
    gate->resize(1280, 800);
    gate->show();
    // The gate restores the session it finds in the keychain before the workbench settles.
    ASSERT_TRUE(waitUntil([&] { return !account->busy() && !account->preparing() && gate->rootView() != nullptr; }));
    gate->rootView()->setSelection(ui::AppSection::account);
    auto* accountPage = qobject_cast<AccountPageView*>(gate->rootView()->currentScreen());
    ASSERT_NE(accountPage, nullptr);
    EXPECT_EQ(label(accountPage, "userEmail")->text(), "leaving@example.ru");

    click(button(accountPage, "signOut"));
    ASSERT_TRUE(waitUntil([&] { return gate->signInView() != nullptr && !gate->rootView(); })) << account->message().toStdString();
    EXPECT_FALSE(account->user());
}

TEST_F(AccountPageTest, TheProfileCardEditsAndSavesThroughTheServer)
{
    signInAs("card@example.ru");
    AccountPageView& shownPage = showPage();
    AccountProfileEditor* editor = shownPage.profileEditor();
    ASSERT_TRUE(editor->loaded());
    EXPECT_EQ(editor->findChild<ui::ClampedText*>("about")->text(), AccountProfileEditor::aboutPrompt);
    // The card's label and the form's field are both named "genres". label() and field() tell them
    // apart by type, while shown() takes the first widget with that name.
    EXPECT_FALSE(shown(editor, "genres"));
    EXPECT_EQ(label(editor, "email")->text(), "card@example.ru");
    EXPECT_FALSE(shown(editor, "profileForm"));

    click(button(editor, "editToggle"));
    EXPECT_TRUE(shown(editor, "profileForm"));
    EXPECT_EQ(button(editor, "editToggle")->text(), "Свернуть");
    type(field(editor, "genres"), "Drill");
    // The card follows the form as it is typed; nothing has been saved yet.
    EXPECT_EQ(label(editor, "genres")->text(), "Drill");
    EXPECT_TRUE(shown(editor, "genres"));
    editor->findChild<QPlainTextEdit*>("bio")->setPlainText(QStringLiteral("Тёмный звук"));
    EXPECT_EQ(editor->findChild<ui::ClampedText*>("about")->text(), "Тёмный звук");

    // A blank name keeps the button off.
    type(field(editor, "name"), " ");
    EXPECT_FALSE(button(editor, "save")->isEnabled());
    type(field(editor, "name"), "Мира Бит");
    ASSERT_TRUE(button(editor, "save")->isEnabled());

    // The 800 ms delay gives time to see the saving state. The script answers one request only, so
    // the second save below reaches the server's own handling.
    server.script("PATCH", "/me", 400, R"({"error":"Неверный формат профиля"})", 800);
    click(button(editor, "save"));
    EXPECT_EQ(button(editor, "save")->text(), "Сохранение…");
    EXPECT_FALSE(button(editor, "save")->isEnabled()) << "no second save while one is out";
    ASSERT_TRUE(waitUntil([&] { return !editor->saving(); }));
    EXPECT_EQ(label(editor, "saveMessage")->text(), "Неверный формат профиля");
    EXPECT_EQ(field(editor, "genres")->text(), "Drill") << "the form keeps what was typed";

    click(button(editor, "save"));
    ASSERT_TRUE(waitUntil([&] { return !editor->saving(); }));
    EXPECT_EQ(label(editor, "saveMessage")->text(), "Профиль сохранён");
    EXPECT_EQ(button(editor, "save")->text(), "Сохранить профиль");
    // A successful save must reach three places: the account's user name, its profile values, and
    // the local settings.
    EXPECT_EQ(account->user()->name, "Мира Бит");
    EXPECT_EQ(account->user()->profile.value("genres"), "Drill");
    EXPECT_EQ(Settings::shared().get(ProducerProfileKeys::profileFields()[0]), "Мира Бит");
    EXPECT_FALSE(saveScreenshot(*page, QStringLiteral("account-page")).isEmpty());
}

TEST_F(AccountPageTest, AnOverlongNameShowsTheServersRefusal)
{
    signInAs("long@example.ru");
    AccountProfileEditor* editor = showPage().profileEditor();
    click(button(editor, "editToggle"));
    // One character over the limit of 100 named in the refusal.
    const QString overlong(101, u'я');
    type(field(editor, "name"), overlong);
    click(button(editor, "save"));
    ASSERT_TRUE(waitUntil([&] { return !editor->saving(); }));
    EXPECT_EQ(label(editor, "saveMessage")->text(), "Ник или имя — не больше 100 символов");
    EXPECT_TRUE(shown(editor, "saveMessage"));
    EXPECT_EQ(field(editor, "name")->text(), overlong);
    EXPECT_NE(account->user()->name, overlong);
}

// A periodic refresh replaces the account's user; the open form keeps what is on screen.
TEST_F(AccountPageTest, ARefreshDoesNotOverwriteTheOpenForm)
{
    signInAs("refresh@example.ru");
    AccountPageView& shownPage = showPage();
    AccountProfileEditor* editor = shownPage.profileEditor();
    editor->setEditing(true);
    type(field(editor, "studio"), "Моя студия");
    // A copy with one field changed stands for what a refresh would bring; setting it replaces the
    // whole user.
    CloudUser changed = *account->user();
    changed.profile["studio"] = QStringLiteral("С сервера");
    CloudAccountTestProbe::setUser(*account, changed);
    EXPECT_EQ(field(editor, "studio")->text(), "Моя студия");
    // Checked besides the field, because the editor's own data could take the server's value while
    // the field still showed the typed one.
    EXPECT_EQ(editor->profile().value("studio"), "Моя студия");
}
