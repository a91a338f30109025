/*
 * Drives the YouTube search form, and the tabbed screen that holds it, with a signed-in account
 * and a test server. A run is asynchronous: a test clicks the start button and turns the event
 * loop with waitUntil until a status text, a request or a row count shows that the wanted point is
 * reached. Results are read from the widgets and from the account's main context, where the run
 * records its session and leads. Individual tests hold back a reply, make inserts fail or replace
 * the form while its run goes on.
 */
#include "services/Cloud/account_store_support.h"
#include "services/Leads/relay_support.h"

#include "models/LeadGeneratorModels.h"
#include "ui/features/Leads/ArtistRadarView.h"
#include "ui/features/Leads/GeneratedLeadsModel.h"
#include "ui/features/Leads/GeneratedLeadsView.h"
#include "ui/features/Leads/LeadGeneratorView.h"
#include "ui/features/Leads/LeadOverviewView.h"
#include "ui/features/Leads/SearchHistoryView.h"
#include "ui/features/Leads/YouTubeGeneratorView.h"

#include <SQLiteCpp/Database.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>

using namespace zd;
using namespace zd::ui;
using namespace zd::test;

namespace {

const QString fetchingText = QStringLiteral("Получаем данные…");
// Also used as a wait condition, so a changed wording in the view shows up here as a timeout.
const QString completedText = QStringLiteral("Поиск завершён. Результаты сохранены локально.");
const QString stoppedText = QStringLiteral("Поиск остановлен. Уже найденные данные сохранены.");

// Runs the event loop until `done` holds or the time is up.
template <class Condition>
bool waitUntil(Condition done, int limitMs = 60000)
{
    QElapsedTimer clock;
    clock.start();
    // `done` is called over and over, so it must have no side effects. A round runs a nested loop
    // for about 5 ms, long enough for network replies and timers to be handled without spinning.
    while (!done() && clock.elapsed() < limitMs) {
        QEventLoop loop;
        QTimer::singleShot(5, &loop, &QEventLoop::quit);
        loop.exec();
        // Objects passed to deleteLater() wait until control returns to a suitable outer event
        // loop, which may not happen while a test body is running. Sending these events by hand
        // lets them be destroyed now.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // Asked once more, so a condition that came true in the last round still counts after the time
    // has run out.
    return done();
}

// Compares the palette role that a label draws its text with; a colour set through a style sheet
// need not show up here.
bool isRed(const QLabel* label)
{
    return label->palette().color(QPalette::WindowText) == QColor(Qt::red);
}

class GeneratorFormTest : public AccountStoreTest {
protected:
    void SetUp() override
    {
        account = signIn(registered(QStringLiteral("form@example.com")));
        ASSERT_TRUE(account->container());
        // Signing in talks to the server too. Clearing the log leaves seen() with just the
        // requests that the test itself causes.
        server.clearRequests();
    }

    // The environment carries a raw pointer to the fixture's account, so whatever is built from it
    // must go first; as locals of the tests, the forms do.
    GeneratorRun::Environment environment()
    {
        GeneratorRun::Environment environment;
        environment.account = account.get();
        return environment;
    }

    std::unique_ptr<YouTubeGeneratorView> form()
    {
        auto view = std::make_unique<YouTubeGeneratorView>(environment());
        view->resize(900, 700);
        view->show();
        return view;
    }

    // Returns when the server has seen the request, which can be well before any reply. A timeout
    // is recorded as a failure but does not end the calling test.
    void waitForRequest(const QString& path)
    {
        EXPECT_TRUE(waitUntil([&] { return !seen(path).empty(); }, 10000)) << path.toStdString();
    }

    ModelContext& context() { return account->container()->mainContext(); }

    std::unique_ptr<CloudAccount> account;
};

TEST_F(GeneratorFormTest, AFreshFormIsIdleAndOnlyRealInputEnablesTheStart)
{
    auto view = form();
    EXPECT_TRUE(view->modeButton(GeneratorRun::Mode::search)->isChecked());
    EXPECT_EQ(view->inputField()->text(), QString());
    EXPECT_EQ(view->limitPicker()->currentText(), QStringLiteral("100"));
    EXPECT_EQ(view->periodPicker()->currentText(), QStringLiteral("30 дней"));
    // Just the beginning and the end are checked, leaving the example in the middle open.
    EXPECT_TRUE(view->inputField()->placeholderText().startsWith(QStringLiteral("Например: ")));
    EXPECT_TRUE(view->inputField()->placeholderText().endsWith(QStringLiteral(" type beat")));
    EXPECT_FALSE(view->progressBar()->isVisible());
    EXPECT_FALSE(view->statusLine()->isVisible());
    EXPECT_EQ(view->actionButton()->text(), QStringLiteral("Начать поиск"));
    EXPECT_FALSE(view->actionButton()->isEnabled());

    QTest::keyClicks(view->inputField(), QStringLiteral("   "));
    EXPECT_FALSE(view->actionButton()->isEnabled());
    // Set directly, to bring in a newline as well; whitespace of any of these kinds must not count
    // as input.
    view->inputField()->setText(QStringLiteral(" \n "));
    EXPECT_FALSE(view->actionButton()->isEnabled());

    // A preset fills the field and changes nothing else.
    view->presetButton(QStringLiteral("Trap"))->click();
    EXPECT_EQ(view->inputField()->text(), QStringLiteral("Trap type beat"));
    view->presetButton(QStringLiteral("R&B"))->click();
    EXPECT_EQ(view->inputField()->text(), QStringLiteral("R&B type beat"));
    // The preset's name is followed by " type beat" without regard to what it already says, hence
    // the doubled words.
    view->presetButton(QStringLiteral("Type Beat"))->click();
    EXPECT_EQ(view->inputField()->text(), QStringLiteral("Type Beat type beat"));
    EXPECT_TRUE(view->actionButton()->isEnabled());
    EXPECT_EQ(view->mode(), GeneratorRun::Mode::search);

    // Return in the field starts nothing.
    QTest::keyClick(view->inputField(), Qt::Key_Return);
    // A turn of the loop gives a start caused by the key the chance to show, either in running()
    // or as a request.
    QCoreApplication::processEvents();
    EXPECT_FALSE(view->running());
    EXPECT_TRUE(seen(QStringLiteral("/youtube/search")).empty());

    // Comments mode: the period goes away and is kept for the way back.
    view->periodPicker()->setCurrentIndex(5);
    view->modeButton(GeneratorRun::Mode::comments)->click();
    EXPECT_FALSE(view->periodPicker()->isVisible());
    EXPECT_EQ(view->inputField()->placeholderText(), QStringLiteral("URL YouTube-видео"));
    view->modeButton(GeneratorRun::Mode::search)->click();
    EXPECT_TRUE(view->periodPicker()->isVisible());
    // Index 5 was chosen before the switch to comments. It reads "Любой" and is passed on as a
    // period of 0.
    EXPECT_EQ(view->periodPicker()->currentText(), QStringLiteral("Любой"));
    EXPECT_EQ(view->period(), 0);
}

TEST_F(GeneratorFormTest, ASearchRunShowsItsProgressThenTheOutcomeWithTheCounts)
{
    auto view = form();
    // The surrounding spaces must be gone in the stored session, whose query is compared below.
    view->inputField()->setText(QStringLiteral("  drill type beat "));
    view->limitPicker()->setCurrentIndex(0);
    view->actionButton()->click();
    // These checks follow the click without a turn of the loop, so the form has to show the
    // running state before any reply can have come.
    EXPECT_TRUE(view->running());
    EXPECT_EQ(view->statusLine()->text(), fetchingText);
    EXPECT_FALSE(isRed(view->statusLine()));
    EXPECT_TRUE(view->progressBar()->isVisible());
    // The first entry of the limit picker is 25, and the bar takes it as its maximum.
    EXPECT_EQ(view->progressBar()->maximum(), 25);
    EXPECT_EQ(view->actionButton()->text(), QStringLiteral("Остановить"));
    EXPECT_EQ(view->foundLabel()->text(), QStringLiteral("Найдено лидов: 0"));
    // While attached, the run records the limit the form shows.
    view->limitPicker()->setCurrentIndex(1);

    ASSERT_TRUE(waitUntil([&] { return view->statusLine()->text() == completedText; }));
    EXPECT_EQ(view->actionButton()->text(), QStringLiteral("Начать поиск"));
    // The bar stays after a finished search, unlike after the unreadable link further down, where
    // nothing was processed.
    EXPECT_TRUE(view->progressBar()->isVisible());
    EXPECT_GT(view->processed(), 0);
    EXPECT_EQ(view->processedLabel()->text(), QStringLiteral("Обработано: %1").arg(view->processed()));
    EXPECT_EQ(view->foundLabel()->text(), QStringLiteral("Найдено лидов: %1").arg(view->found()));
    const auto sessions = context().fetch<LeadSearchSession>();
    ASSERT_EQ(sessions.size(), 1u);
    EXPECT_EQ(sessions.front()->query(), QStringLiteral("drill type beat"));
    // The run started at 25, but the picker was moved to its second entry while it went on, so 50
    // is what the session holds.
    EXPECT_EQ(sessions.front()->requested(), 50);
    EXPECT_FALSE(context().fetch<GeneratedLead>().empty());
}

TEST_F(GeneratorFormTest, StopGivesTheStartBackAtOnceAndTheStopTextWhenTheRunEnds)
{
    // The run's first reply waits until the test lets it go, however slow the machine; the stop
    // abandons it.
    TestServer::Scripted late;
    // The held reply lists three channels, so it would have something to turn into leads if it
    // were used.
    late.body = searchPage(channelIds(0, 3));
    late.contentType = QStringLiteral("application/json");
    late.hold = QStringLiteral("late search");
    server.script(QStringLiteral("GET"), QStringLiteral("/youtube/search"), late);
    auto view = form();
    view->inputField()->setText(QStringLiteral("drill"));
    view->actionButton()->click();
    // Stopping after the request has arrived puts the stop in the middle of the search, not before
    // it.
    waitForRequest(QStringLiteral("/youtube/search"));
    view->actionButton()->click();
    // The form leaves the running state within the click, while the stop text needs turns of the
    // loop to appear.
    EXPECT_FALSE(view->running());
    EXPECT_EQ(view->actionButton()->text(), QStringLiteral("Начать поиск"));
    ASSERT_TRUE(waitUntil([&] { return view->statusLine()->text() == stoppedText; }));
    // Let go after the stop text was seen, which proves that the run ended without waiting for
    // this reply.
    server.release(late.hold);
    EXPECT_TRUE(context().fetch<GeneratedLead>().empty());
}

TEST_F(GeneratorFormTest, AnUnreadableLinkShowsTheRedErrorAndNoBar)
{
    auto view = form();
    view->modeButton(GeneratorRun::Mode::comments)->click();
    // The text is not blank, so the start is enabled; the link is turned down by the run and not
    // by the form.
    view->inputField()->setText(QStringLiteral("https://vimeo.com/1"));
    view->actionButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !view->running(); }));
    EXPECT_EQ(view->statusLine()->text(), QStringLiteral("Ошибка: Не удалось определить ID YouTube-видео."));
    EXPECT_TRUE(isRed(view->statusLine()));
    EXPECT_FALSE(view->progressBar()->isVisible());
}

TEST_F(GeneratorFormTest, AFailedSaveOfTheRunIsShownAsTheRedError)
{
    // With autosave off, the context does not save on its own, so the refused insert meets the
    // save made by the run.
    context().setAutosaveEnabled(false);
    SQLite::Database& database = account->container()->database();
    const std::string table = ModelContainer::tableName(GeneratedLead::entityInfo()).toStdString();
    // The trigger aborts inserts into the lead table, and SQLite reports the text given to RAISE
    // as the error message. That is how "no space left" can be looked for in the status line.
    database.exec("CREATE TRIGGER test_refuse BEFORE INSERT ON " + table + " BEGIN SELECT RAISE(ABORT, 'no space left'); END");
    auto view = form();
    view->inputField()->setText(QStringLiteral("drill type beat"));
    view->actionButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !view->running(); }));
    EXPECT_TRUE(view->statusLine()->text().startsWith(QStringLiteral("Ошибка: "))) << view->statusLine()->text().toStdString();
    EXPECT_TRUE(view->statusLine()->text().contains(QStringLiteral("no space left")));
    EXPECT_TRUE(isRed(view->statusLine()));
    // Removed so that anything saved afterwards can insert leads again.
    database.exec("DROP TRIGGER test_refuse");
}

TEST_F(GeneratorFormTest, TabsAreBuiltAfreshWhileARunGoesOnAndItsLeadsReachTheTable)
{
    LeadGeneratorView::Environment environment;
    // The local variable hides the fixture's method of the same name, so the call needs `this->`.
    environment.generator = this->environment();
    LeadGeneratorView screen(account->container(), environment);
    screen.resize(1100, 760);
    screen.show();
    QStringList titles;
    for (LeadGeneratorTab tab : allCases<LeadGeneratorTab>())
        titles << screen.tabButton(tab)->text();
    EXPECT_EQ(titles, (QStringList { "Обзор", "Радар артистов", "YouTube", "Все лиды", "История поиска", "Чёрный список" }));
    EXPECT_TRUE(qobject_cast<LeadOverviewView*>(screen.content()));
    EXPECT_TRUE(screen.tabButton(LeadGeneratorTab::overview)->isChecked());

    screen.tabButton(LeadGeneratorTab::radar)->click();
    EXPECT_TRUE(qobject_cast<ArtistRadarView*>(screen.content()));

    screen.tabButton(LeadGeneratorTab::youtube)->click();
    // A QPointer, because switching the tab destroys the form and the test wants to see that.
    QPointer<YouTubeGeneratorView> first = qobject_cast<YouTubeGeneratorView*>(screen.content());
    ASSERT_TRUE(first);
    first->inputField()->setText(QStringLiteral("drill type beat"));
    first->actionButton()->click();
    ASSERT_TRUE(first->running());

    screen.tabButton(LeadGeneratorTab::all)->click();
    // The form is gone as soon as the click returns, with no turn of the loop in between.
    EXPECT_TRUE(first.isNull());
    screen.tabButton(LeadGeneratorTab::youtube)->click();
    auto* again = qobject_cast<YouTubeGeneratorView*>(screen.content());
    ASSERT_TRUE(again);
    // The run is still going, but the new form starts idle and empty and does not take it up.
    EXPECT_FALSE(again->running());
    EXPECT_EQ(again->inputField()->text(), QString());
    EXPECT_FALSE(again->statusLine()->isVisible());
    EXPECT_EQ(again->actionButton()->text(), QStringLiteral("Начать поиск"));

    screen.tabButton(LeadGeneratorTab::all)->click();
    auto* table = qobject_cast<GeneratedLeadsView*>(screen.content());
    ASSERT_TRUE(table);
    // The event loop has not been turned since the start was clicked, so no lead can have arrived
    // yet. The rows awaited below therefore reach the table while it is already shown.
    EXPECT_TRUE(table->showsEmptyState());
    ASSERT_TRUE(waitUntil([&] { return table->model()->rowCount() > 0; }));
    // One session, so coming back to the form did not start a second search.
    EXPECT_EQ(context().fetch<LeadSearchSession>().size(), 1u);
    // The table must hold as many rows as the store has leads, not just some of the first ones.
    EXPECT_EQ(table->model()->rowCount(), static_cast<int>(context().fetch<GeneratedLead>().size()));
    EXPECT_GT(table->model()->rowCount(), 0);
    // The form shown again never took up the earlier run.
    screen.tabButton(LeadGeneratorTab::youtube)->click();
    EXPECT_FALSE(qobject_cast<YouTubeGeneratorView*>(screen.content())->statusLine()->isVisible());

    screen.tabButton(LeadGeneratorTab::history)->click();
    EXPECT_TRUE(qobject_cast<SearchHistoryView*>(screen.content()));
    screen.tabButton(LeadGeneratorTab::blacklist)->click();
    EXPECT_TRUE(qobject_cast<LeadBlacklistView*>(screen.content()));
}

} // namespace

#include "support/Screenshot.h"

namespace {

// Unnamed namespaces in one translation unit are the same namespace, so the fixture and waitUntil
// from above can be used here.
TEST_F(GeneratorFormTest, ScreenshotOfTheFormAfterARun)
{
    auto view = form();
    view->inputField()->setText(QStringLiteral("drill type beat"));
    view->actionButton()->click();
    // Waits for the end of the run, whatever its outcome, so that the picture shows the final
    // status and counts.
    ASSERT_TRUE(waitUntil([&] { return !view->running(); }));
    EXPECT_FALSE(saveScreenshot(*view, QStringLiteral("generator-form-after-run"), QSize(1000, 640)).isEmpty());
}

} // namespace
