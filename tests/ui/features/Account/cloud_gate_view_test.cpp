#include "account_screen_support.h"

#include "models/LeadGeneratorModels.h"
#include "models/Models.h"
#include "services/Leads/GeneratorRun.h"
#include "services/Leads/relay_support.h"
#include "services/Music/MediaLibraryService.h"
#include "services/StoreLoading.h"
#include "support/EachTurn.h"
#include "store/ModelContainer.h"
#include "store/ModelContext.h"
#include "ui/features/Account/CloudGateView.h"
#include "ui/features/Account/SignInView.h"

#include <algorithm>
#include <QElapsedTimer>
#include <QLabel>

using namespace zd;
using namespace zd::test;
using ui::CloudGateView;

namespace {

constexpr auto session = APICredential::cloudSession;

class CloudGateViewTest : public AccountScreenTest {
protected:
    // Loading a store of many pieces, or a pass over it, under the sanitizers on a loaded machine.
    static constexpr int slowMachineLimitMs = 120000;

    void SetUp() override { account = makeAccount(); }
    void TearDown() override
    {
        gate.reset();
        // A tick or restore still on its way finishes before the account goes away: a reply that
        // arrived later would land in the next test, on an account that is gone.
        waitUntil([&] { return !tickRunning && !account->busy() && !account->syncing(); }, slowMachineLimitMs);
        QTest::qWait(50);
    }

    CloudGateView::Environment environment(std::chrono::milliseconds interval)
    {
        CloudGateView::Environment result;
        result.refreshInterval = interval;
        result.isApplicationActive = [this] {
            ticks.push_back(clock.elapsed());
            tickRunning = active;
            return active;
        };
        result.updateReminders = [this]() -> QCoro::Task<> {
            // The last step of a tick.
            tickRunning = false;
            steps.push_back("reminders");
            ++reminderUpdates;
            if (onReminders)
                onReminders();
            co_return;
        };
        return result;
    }

    void showGate(std::chrono::milliseconds interval = std::chrono::seconds(30))
    {
        gate = std::make_unique<CloudGateView>(*account, environment(interval));
        gate->resize(1280, 800);
        gate->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(gate.get()));
    }

    // A registered account whose session the keychain holds, as after an earlier run.
    void storedSession(const QString& email = QStringLiteral("artist@example.ru"))
    {
        const QJsonObject registered = registerAccount(server, email, password);
        keychain.items[session] = registered.value("token").toString();
        storedUser = registered.value("user").toObject();
    }

    // What /me answers for the stored session's account.
    QByteArray meReply() const
    {
        return QJsonDocument(QJsonObject{{"user", storedUser}}).toJson(QJsonDocument::Compact);
    }

    void signInThroughTheAccount(const QString& email)
    {
        CloudAccount::SignInForm form;
        form.email = email;
        form.password = password;
        awaitTask(account->authenticate(form));
        ASSERT_TRUE(account->user()) << account->message().toStdString();
    }

    // The account's store, as its preparation would open it (when it has not done so itself).
    void storeReady()
    {
        if (!account->container())
            CloudAccountTestProbe::setContainer(
                *account, std::make_shared<ModelContainer>(librarySchema(), storeDir.filePath("Account.store")));
    }

    bool showsSignIn() const { return gate->signInView() && gate->signInView()->isVisibleTo(gate.get()) && !gate->rootView(); }
    bool showsWorkbench() const { return gate->rootView() && gate->rootView()->isVisibleTo(gate.get()) && !gate->signInView(); }

    int meRequests() { return static_cast<int>(seen("/me").size()); }
    // What the ticks sent: the dashboard's community card loads its own lists and its members'
    // photos whenever it comes on screen, and the workbench asks for the latest release each time
    // it is shown, whatever the ticks do; on a busy machine those arrive well after the showing.
    std::vector<QString> tickRequests()
    {
        static const QStringList ownRequests { QStringLiteral(" /community/"), QStringLiteral(" /public/avatar/"),
                                               QStringLiteral(" /releases/latest") };
        std::vector<QString> out;
        for (const QString& request : paths()) {
            const bool tick = std::none_of(ownRequests.cbegin(), ownRequests.cend(),
                                           [&](const QString& own) { return request.contains(own); });
            if (tick)
                out.push_back(request);
        }
        return out;
    }

    std::unique_ptr<CloudAccount> account;
    std::unique_ptr<CloudGateView> gate;
    QJsonObject storedUser;
    QTemporaryDir storeDir;
    bool active = false;
    bool tickRunning = false;
    QElapsedTimer clock;
    std::vector<qint64> ticks;
    std::vector<QString> steps;
    int reminderUpdates = 0;
    std::function<void()> onReminders;
};

TEST_F(CloudGateViewTest, StoredSessionShowsTheWorkbenchOnceTheStoreIsReady)
{
    storedSession();
    server.clearRequests();
    server.script("GET", "/me", 200, meReply(), 400);
    onReminders = [&] { steps.push_back(account->busy() ? "while restoring" : "after restoring"); };
    showGate();

    ASSERT_TRUE(showsSignIn());
    EXPECT_TRUE(shown(gate->signInView(), "progress")) << "the restore is running";
    EXPECT_FALSE(button(gate->signInView(), "submit")->isEnabled());
    ASSERT_TRUE(waitUntil([&] { return reminderUpdates == 1; }));
    EXPECT_EQ(steps, (std::vector<QString>{"reminders", "after restoring"}));
    ASSERT_TRUE(account->user());
    ASSERT_FALSE(tickRequests().empty());
    EXPECT_EQ(tickRequests().front(), "GET /me");

    if (!account->container()) {
        EXPECT_TRUE(showsSignIn()) << "the user alone does not open the workbench";
    }
    storeReady();
    EXPECT_TRUE(showsWorkbench());
}

TEST_F(CloudGateViewTest, RefusedStoredSessionIsForgottenAndTheSignInScreenStays)
{
    keychain.items[session] = "stale-token";
    showGate();
    ASSERT_TRUE(waitUntil([&] { return reminderUpdates == 1; }));

    EXPECT_FALSE(keychain.items.count(session));
    EXPECT_FALSE(account->token());
    EXPECT_TRUE(showsSignIn());
    QCoreApplication::processEvents();
    EXPECT_FALSE(shown(gate->signInView(), "retry"));
    EXPECT_EQ(label(gate->signInView(), "message")->text(), "Требуется вход в аккаунт");
}

TEST_F(CloudGateViewTest, WithoutAStoredSessionNothingIsSent)
{
    server.clearRequests();
    showGate(std::chrono::milliseconds(20));
    ASSERT_TRUE(waitUntil([&] { return reminderUpdates == 1; }));
    QTest::qWait(150);

    EXPECT_TRUE(seen().empty());
    EXPECT_TRUE(showsSignIn());
    EXPECT_TRUE(ticks.empty()) << "no loop runs without a user";
}

TEST_F(CloudGateViewTest, InactiveApplicationTicksSendNothing)
{
    storedSession();
    showGate(std::chrono::milliseconds(40));
    ASSERT_TRUE(waitUntil([&] { return reminderUpdates == 1; }));
    server.clearRequests();

    ASSERT_TRUE(waitUntil([&] { return ticks.size() >= 4; }));
    EXPECT_EQ(tickRequests(), std::vector<QString>());
    EXPECT_EQ(reminderUpdates, 1);

    active = true;
    ASSERT_TRUE(waitUntil([&] { return reminderUpdates >= 2; }));
    EXPECT_GE(meRequests(), 1);
}

TEST_F(CloudGateViewTest, ActiveTickRefreshesSyncsThenUpdatesRemindersWithoutOverlap)
{
    storedSession();
    showGate(std::chrono::milliseconds(40));
    ASSERT_TRUE(waitUntil([&] { return reminderUpdates == 1; }));
    storeReady();
    server.clearRequests();
    steps.clear();
    QObject::connect(account.get(), &CloudAccount::userChanged, gate.get(), [&] { steps.push_back("refresh"); });
    QObject::connect(account.get(), &CloudAccount::syncMessageChanged, gate.get(), [&] { steps.push_back("sync"); });
    // A slow reply: ticks that did not wait for it would send more requests meanwhile.
    server.script("GET", "/me", 200, meReply(), 400);
    onReminders = [&] { active = false; };
    active = true;

    ASSERT_TRUE(waitUntil([&] { return reminderUpdates == 2; }));
    QTest::qWait(200);
    EXPECT_EQ(meRequests(), 1);
    ASSERT_FALSE(tickRequests().empty());
    EXPECT_EQ(tickRequests().front(), "GET /me");
    ASSERT_GE(steps.size(), 2u);
    EXPECT_EQ(steps.front(), "refresh");
    EXPECT_EQ(steps.back(), "reminders");
    EXPECT_EQ(std::count(steps.begin(), steps.end(), "refresh"), 1);
    EXPECT_TRUE(showsWorkbench());
}

TEST_F(CloudGateViewTest, RefusedSessionBringsBackTheSignInScreenAndEndsTheLoop)
{
    storedSession();
    active = true;
    showGate(std::chrono::milliseconds(40));
    // Active ticks every 40 ms can update the reminders again before a poll sees the first one.
    ASSERT_TRUE(waitUntil([&] { return reminderUpdates >= 1; }));
    storeReady();
    // An active tick may still be preparing the account when the store is handed over.
    ASSERT_TRUE(waitUntil([&] { return showsWorkbench(); }));

    // Let a tick that may be under way finish first: two inactive ticks in a row mean no request
    // of an active one is still travelling, so every request seen from here on is the next tick's.
    active = false;
    const std::size_t ticksBefore = ticks.size();
    ASSERT_TRUE(waitUntil([&] { return ticks.size() >= ticksBefore + 2; }));
    server.clearRequests();
    server.call("POST", "/__test/account", R"({"email":"artist@example.ru","blocked":true})");
    active = true;
    ASSERT_TRUE(waitUntil([&] { return showsSignIn(); }));
    const std::size_t ticksAtSignOut = ticks.size();
    QTest::qWait(300);

    EXPECT_EQ(meRequests(), 1);
    EXPECT_LE(ticks.size(), ticksAtSignOut) << "no further tick";
    EXPECT_FALSE(keychain.items.count(session));
    EXPECT_EQ(label(gate->signInView(), "message")->text(), "Аккаунт заблокирован");
}

TEST_F(CloudGateViewTest, SigningInAsAnotherUserStartsAFreshLoop)
{
    const auto interval = std::chrono::milliseconds(300);
    registerAccount(server, "second@example.ru", password);
    storedSession();
    clock.start();
    // Connected before the gate exists, so this runs before the gate starts its new loop on the
    // same signal: the first tick of that loop cannot come less than an interval after this
    // moment, however long the switch takes on a busy machine.
    qint64 switchedAt = 0;
    QObject context;
    QObject::connect(account.get(), &CloudAccount::userChanged, &context, [&] {
        if (account->user() && account->user()->email == "second@example.ru" && switchedAt == 0)
            switchedAt = clock.elapsed();
    });
    showGate(interval);
    ASSERT_TRUE(waitUntil([&] { return ticks.size() == 1; }));
    QTest::qWait(100);

    signInThroughTheAccount("second@example.ru");
    ASSERT_GT(switchedAt, 0);
    const std::size_t before = ticks.size();
    ASSERT_TRUE(waitUntil([&] { return ticks.size() >= before + 2; }));

    // The old rhythm would have ticked about 200 ms after the switch; the new loop waits its full
    // interval, and only one loop ticks from then on.
    EXPECT_GE(ticks[before] - switchedAt, interval.count());
    EXPECT_GE(ticks[before + 1] - ticks[before], interval.count());
}

TEST_F(CloudGateViewTest, EachShownGateRunsItsOwnLoop)
{
    storedSession();
    showGate(std::chrono::milliseconds(30));
    int secondTicks = 0;
    CloudGateView::Environment second = environment(std::chrono::milliseconds(30));
    second.isApplicationActive = [&] {
        ++secondTicks;
        return false;
    };
    auto settingsGate = std::make_unique<CloudGateView>(*account, second);
    settingsGate->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(settingsGate.get()));
    ASSERT_TRUE(waitUntil([&] { return account->user() && secondTicks >= 3 && ticks.size() >= 3; }));

    // Closing the second window ends its loop; the first goes on.
    settingsGate->close();
    QCoreApplication::processEvents();
    const int closedAt = secondTicks;
    const std::size_t firstAt = ticks.size();
    // Three ticks of the first loop, however slowly a busy machine gives them, are time enough
    // for the second to have ticked again had it gone on.
    EXPECT_TRUE(waitUntil([&] { return ticks.size() >= firstAt + 3; }));
    EXPECT_LE(secondTicks, closedAt + 1);
}

// The settings window carries a gate of its own. On the signed-in account it is a second view,
// not a new sign-in: the main window keeps its workbench and section, and a run on the account's
// store goes on, however often the window opens and closes.
TEST_F(CloudGateViewTest, ASecondWindowOnTheSignedInAccountLeavesTheFirstAndItsRunAlone)
{
    storedSession();
    showGate();
    ASSERT_TRUE(waitUntil([&] { return reminderUpdates == 1; }));
    ASSERT_TRUE(showsWorkbench()) << account->message().toStdString();
    ui::RootView* workbench = gate->rootView();
    workbench->setSelection(ui::AppSection::artists);
    const std::shared_ptr<ModelContainer> store = account->container();
    const QUuid generation = account->generation();
    // Long enough for both openings on a slow (sanitizer) build; the run ends once the reply comes.
    server.script("GET", "/youtube/search", 200, searchPage(channelIds(0, 3)), 10000);
    GeneratorRun::Environment onThisAccount;
    onThisAccount.account = account.get();
    QPointer<GeneratorRun> run = GeneratorRun::start({ GeneratorRun::Mode::search, QStringLiteral("drill"), 100, 30 }, onThisAccount);
    QString runMessage;
    QObject::connect(run.data(), &GeneratorRun::changed, gate.get(), [&runMessage, watched = run.data()] { runMessage = watched->message(); });
    ASSERT_TRUE(waitUntil([&] { return !seen("/youtube/search").empty(); }));
    server.clearRequests();

    for (int opening = 1; opening <= 2; ++opening) {
        SCOPED_TRACE(opening);
        auto settingsGate = std::make_unique<CloudGateView>(*account, environment(std::chrono::seconds(30)));
        settingsGate->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(settingsGate.get()));
        ASSERT_TRUE(waitUntil([&] { return reminderUpdates == 1 + opening; })) << "its restore has ended";
        EXPECT_TRUE(settingsGate->rootView()) << "the second window shows the workbench too";
        settingsGate->close();
        settingsGate.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

        EXPECT_EQ(gate->rootView(), workbench);
        EXPECT_EQ(workbench->selection(), ui::AppSection::artists);
        EXPECT_EQ(account->container(), store);
        EXPECT_EQ(account->generation(), generation);
        ASSERT_TRUE(run);
        EXPECT_TRUE(run->running());
    }
    EXPECT_TRUE(seen("/workspace").empty()) << "a restore sends no pass";

    ASSERT_TRUE(waitUntil([&] { return run.isNull(); }));
    EXPECT_EQ(runMessage, QStringLiteral("Поиск завершён. Результаты сохранены локально."));
    EXPECT_EQ(store->mainContext().fetch<LeadSearchSession>().size(), 1u);
}

TEST_F(CloudGateViewTest, FullRegistrationThroughTheScreenThenSignOut)
{
    showGate();
    ASSERT_TRUE(waitUntil([&] { return reminderUpdates == 1; }));
    ui::SignInView* screen = gate->signInView();
    ASSERT_NE(screen, nullptr);

    click(button(screen, "modeSwitch"));
    type(field(screen, "name"), "Мира Бит");
    type(field(screen, "studio"), "Ночная студия");
    type(field(screen, "email"), "mira@example.ru");
    click(button(screen, "codeButton"));
    ASSERT_TRUE(waitUntil([&] { return screen->codeSent(); }));
    type(field(screen, "verificationCode"), server.lastCode("mira@example.ru"));
    type(field(screen, "password"), password);
    type(field(screen, "confirmation"), password);
    click(button(screen, "consent"));
    ASSERT_TRUE(button(screen, "submit")->isEnabled());
    click(button(screen, "submit"));
    ASSERT_TRUE(waitUntil([&] { return !account->busy(); }));

    ASSERT_TRUE(account->user()) << account->message().toStdString();
    EXPECT_EQ(account->user()->email, "mira@example.ru");
    EXPECT_EQ(account->user()->profile.value("studio"), "Ночная студия");
    EXPECT_TRUE(keychain.items.count(session));
    storeReady();
    ASSERT_TRUE(showsWorkbench());

    awaitTask(account->logout());
    ASSERT_TRUE(showsSignIn());
    ui::SignInView* fresh = gate->signInView();
    EXPECT_FALSE(fresh->isRegistering()) << "a new sign-in screen starts in login mode";
    EXPECT_EQ(field(fresh, "email")->text(), "");
    EXPECT_FALSE(keychain.items.count(session));
}

// A store that takes many turns to load (as a lead file imported as contacts leaves one): the
// window goes on turning meanwhile, the sign-in screen shows its progress and a form that takes no
// input, and the workbench shows once every record is loaded, never half of them.
TEST_F(CloudGateViewTest, ALargeStoreOpensBehindTheBusySignInScreenAndTheWorkbenchMeetsItWhole)
{
    constexpr int contacts = int(2 * StoreLoading::rowsPerPiece) + 1;
    storedSession();
    {
        const QString folder = QDir(MediaLibraryService::storageRoot()).filePath("Accounts/" + storedUser.value("id").toString());
        ASSERT_TRUE(QDir().mkpath(folder));
        ModelContainer store(librarySchema(), QDir(folder).filePath("Library.store"));
        for (int i = 0; i < contacts; ++i)
            store.mainContext().insert(Contact::create(QStringLiteral("Контакт %1").arg(i), ContactKind::Artist, {}, {}, LeadStatus::New));
        store.mainContext().save();
    }
    int turnsWhilePreparing = 0;
    int formsTakingInput = 0;
    QString typedWhilePreparing = QStringLiteral("not tried");
    const test::EachTurn turns([&] {
        if (!gate || !account->preparing())
            return;
        ++turnsWhilePreparing;
        ui::SignInView* screen = gate->signInView();
        if (!screen || !shown(screen, "progress") || field(screen, "email")->isEnabled() || button(screen, "submit")->isEnabled())
            ++formsTakingInput;
        if (screen && turnsWhilePreparing == 3) {
            QTest::keyClicks(field(screen, "email"), "typed@example.ru");
            typedWhilePreparing = field(screen, "email")->text();
        }
    });
    std::optional<bool> halfLoadedWhenShown;
    QObject::connect(account.get(), &CloudAccount::containerChanged, account.get(), [&] {
        if (account->container())
            halfLoadedWhenShown = account->container()->mainContext().isLoading(Contact::entityInfo());
    });
    showGate();
    ASSERT_TRUE(waitUntil([&] { return showsWorkbench(); }, slowMachineLimitMs)) << account->message().toStdString();

    EXPECT_GT(turnsWhilePreparing, 3) << "the window turned while the store loaded";
    EXPECT_EQ(formsTakingInput, 0);
    EXPECT_EQ(typedWhilePreparing, "") << "the busy form takes no text it would drop";
    EXPECT_EQ(halfLoadedWhenShown, std::optional<bool>(false));
    EXPECT_EQ(account->container()->mainContext().count<Contact>(), contacts);
}

} // namespace
