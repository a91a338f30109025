/*
 * Checks how NotificationCenter queues desktop notifications, shows them when they fall due and
 * keeps its lists in a file. A request enters through add(), waits in pending until the centre
 * hands it to the notification service, then moves to delivered. The tests put a
 * NotificationDaemon in the service's place and read the calls it recorded, and they build further
 * centres over the same path to see what was saved. Answers and timers need a running event loop,
 * so where a test waits decides what can have happened by each check.
 */
#include "platform/NotificationCenter.h"
#include "support/AwaitTask.h"
#include "support/NotificationDaemon.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace zd;

namespace {

// Google Test builds a new fixture for each test, so every test starts with its own empty folder
// and no saved requests.
class NotificationCenterTest : public ::testing::Test {
protected:
    QString file() const { return dir.filePath(QStringLiteral("PendingNotifications.json")); }
    // Keeps the order of the requests, so the comparisons below check the order of the lists as
    // well as their content.
    static std::vector<QString> identifiers(const std::vector<NotificationRequest>& requests)
    {
        std::vector<QString> out;
        for (const auto& request : requests)
            out.push_back(request.identifier);
        return out;
    }
    // Waits until the add has finished and lets its NotificationError through, which the
    // EXPECT_THROW checks rely on. The identifier is part of the title, so a recorded summary
    // tells which request was shown.
    static void add(NotificationCenter& center, const QString& identifier, double seconds,
                    const QString& body = QStringLiteral("Тело"))
    {
        test::awaitTask(center.add(identifier, QStringLiteral("Заголовок ") + identifier, body, seconds));
    }

    QTemporaryDir dir;
};

TEST_F(NotificationCenterTest, ADueRequestReachesTheServiceOnceAndLeavesThePendingList)
{
    test::NotificationDaemon daemon;
    NotificationCenter center(file());
    add(center, QStringLiteral("soon"), 1, QStringLiteral("Приближается срок задачи."));
    add(center, QStringLiteral("later"), 3600);
    EXPECT_EQ(identifiers(test::awaitTask(center.pendingRequests())), (std::vector<QString> { "soon", "later" }));

    ASSERT_TRUE(daemon.waitForCalls(1, 5000));
    const auto calls = daemon.calls();
    ASSERT_EQ(calls.size(), 1u);
    const QJsonObject call = calls.front();
    EXPECT_EQ(call.value("appName").toString(), QStringLiteral("VELMORA CRM"));
    EXPECT_EQ(call.value("summary").toString(), QStringLiteral("Заголовок soon"));
    EXPECT_EQ(call.value("body").toString(), QStringLiteral("Приближается срок задачи."));
    EXPECT_EQ(call.value("hints").toObject().value("sound-name").toString(), QStringLiteral("message-new-instant"));
    // In the desktop notification protocol 0 means a new notification that replaces none, and the
    // -1 below leaves the display time to the service.
    EXPECT_EQ(call.value("replacesId").toInt(), 0);
    EXPECT_EQ(call.value("expireTimeout").toInt(), -1);
    EXPECT_EQ(identifiers(center.pending()), (std::vector<QString> { "later" }));

    // Nothing more comes of it.
    QTest::qWait(1200);
    EXPECT_EQ(daemon.calls().size(), 1u);
}

TEST_F(NotificationCenterTest, NotesAreEscapedOnlyForAServiceThatReadsMarkup)
{
    // Holds angle brackets, an ampersand and quotes, all of which toHtmlEscaped() rewrites, so the
    // escaped and the plain body cannot be equal.
    const QString notes = QStringLiteral("<b>Бит & куплет</b> \"x\"");
    for (const bool markup : { false, true }) {
        SCOPED_TRACE(markup ? "body-markup" : "plain body");
        QStringList capabilities { QStringLiteral("body"), QStringLiteral("sound") };
        if (markup)
            capabilities << QStringLiteral("body-markup");
        test::NotificationDaemon daemon(capabilities);
        // Each pass has its own file, because the second centre would otherwise load what the
        // first one saved about the same identifier.
        NotificationCenter center(dir.filePath(markup ? "markup.json" : "plain.json"));
        add(center, QStringLiteral("note"), 0.001, notes);
        ASSERT_TRUE(daemon.waitForCalls(1, 5000));
        EXPECT_EQ(daemon.calls().front().value("body").toString(), markup ? notes.toHtmlEscaped() : notes);
    }
}

TEST_F(NotificationCenterTest, AddReplacesTheSameIdentifierAndRemovalsTakeEffectAtOnce)
{
    NotificationCenter center(file());
    add(center, QStringLiteral("a"), 600);
    add(center, QStringLiteral("b"), 600);
    add(center, QStringLiteral("c"), 600);
    // Adding "a" again does not update it in place: the old entry goes and the new one joins the
    // end, so a, b, c becomes b, c, a.
    add(center, QStringLiteral("a"), 900, QStringLiteral("Новое тело"));
    const auto pending = test::awaitTask(center.pendingRequests());
    EXPECT_EQ(identifiers(pending), (std::vector<QString> { "b", "c", "a" }));
    EXPECT_EQ(pending.back().body, QStringLiteral("Новое тело"));

    // An identifier that is not pending is passed over and does not stop the removal of the
    // others.
    center.removePending({ QStringLiteral("b"), QStringLiteral("unknown") });
    EXPECT_EQ(identifiers(center.pending()), (std::vector<QString> { "c", "a" }));
    // What the file says is what a new start finds.
    EXPECT_EQ(identifiers(NotificationCenter(file()).pending()), (std::vector<QString> { "c", "a" }));

    center.removeAllPending();
    EXPECT_TRUE(center.pending().empty());
    EXPECT_FALSE(center.timer().isActive());
    EXPECT_TRUE(NotificationCenter(file()).pending().empty());
}

TEST_F(NotificationCenterTest, AnswersComeOnALaterTurnOfTheEventLoop)
{
    NotificationCenter center(file());
    auto pending = center.pendingRequests();
    EXPECT_FALSE(pending.isReady());
    test::awaitTask(std::move(pending));
    auto added = center.add(QStringLiteral("a"), QStringLiteral("t"), QStringLiteral("b"), 60);
    EXPECT_FALSE(added.isReady());
    // The change itself is made at once, so a removal right after it sees the request.
    EXPECT_EQ(identifiers(center.pending()), (std::vector<QString> { "a" }));
    // The add has changed the list but its task is still unfinished; when it finishes below, it
    // must not put the request back.
    center.removeAllPending();
    test::awaitTask(std::move(added));
    EXPECT_TRUE(center.pending().empty());
}

TEST_F(NotificationCenterTest, TheTimerNeverSleepsLongerThanAMinute)
{
    NotificationCenter center(file());
    add(center, QStringLiteral("week"), 7 * 24 * 3600);
    // An inactive QTimer reports a remaining time of -1, which would pass the upper limit below,
    // so the timer has to be known to run first.
    ASSERT_TRUE(center.timer().isActive());
    EXPECT_LE(center.timer().remainingTime(), NotificationCenter::longestWaitMs);
    // An earlier request must shorten a wait that is already running, here to at most 2000 ms.
    add(center, QStringLiteral("soon"), 2);
    EXPECT_LE(center.timer().remainingTime(), 2000);
}

TEST_F(NotificationCenterTest, AddRefusesAnIntervalThatIsNoPositiveNumberAndAnUnwritableFile)
{
    NotificationCenter center(file());
    // Infinity is greater than zero and NaN fails every comparison, so a plain test for "zero or
    // less" would let both in.
    for (const double seconds : { 0.0, -1.0, std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN() }) {
        SCOPED_TRACE(seconds);
        EXPECT_THROW(add(center, QStringLiteral("x"), seconds), NotificationError);
    }
    EXPECT_TRUE(center.pending().empty());

    // A folder that cannot be made: the add fails and nothing is pending.
    QFile blocker(dir.filePath(QStringLiteral("blocker")));
    // A regular file now stands where the centre needs a folder, so the path below it cannot be
    // created.
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    NotificationCenter blocked(dir.filePath(QStringLiteral("blocker/PendingNotifications.json")));
    EXPECT_THROW(add(blocked, QStringLiteral("x"), 60), NotificationError);
    EXPECT_TRUE(blocked.pending().empty());
}

TEST_F(NotificationCenterTest, ANewCentreKeepsTheRequestsAndShowsAnOverdueOneOnce)
{
    test::NotificationDaemon daemon;
    {
        // The inner scope destroys this centre and its timer before the half second is over; only
        // the file carries the requests on.
        NotificationCenter first(file());
        add(first, QStringLiteral("tomorrow"), 24 * 3600);
        add(first, QStringLiteral("missed"), 0.5);
    }
    // Fell due while no centre was running.
    QTest::qWait(700);
    EXPECT_TRUE(daemon.calls().empty());

    {
        NotificationCenter second(file());
        // Loading alone shows nothing: the overdue request is still listed until the event loop
        // runs in the wait below.
        EXPECT_EQ(identifiers(second.pending()), (std::vector<QString> { "tomorrow", "missed" }));
        ASSERT_TRUE(daemon.waitForCalls(1, 5000));
        EXPECT_EQ(daemon.calls().front().value("summary").toString(), QStringLiteral("Заголовок missed"));
        EXPECT_EQ(identifiers(second.pending()), (std::vector<QString> { "tomorrow" }));
    }
    NotificationCenter third(file());
    EXPECT_EQ(identifiers(third.pending()), (std::vector<QString> { "tomorrow" }));
    // What was shown is remembered across starts, until it is forgotten on purpose.
    EXPECT_EQ(identifiers(third.delivered()), (std::vector<QString> { "missed" }));
    EXPECT_TRUE(third.wasDelivered(QStringLiteral("missed")));
    EXPECT_FALSE(third.wasDelivered(QStringLiteral("tomorrow")));
    // Gives the third centre time to show "missed" again if it were going to.
    QTest::qWait(300);
    EXPECT_EQ(daemon.calls().size(), 1u);

    third.removeDelivered({ QStringLiteral("missed") });
    EXPECT_TRUE(third.delivered().empty());
    EXPECT_TRUE(NotificationCenter(file()).delivered().empty());
    EXPECT_EQ(identifiers(NotificationCenter(file()).pending()), (std::vector<QString> { "tomorrow" }));
}

// A removal that comes before the centre's timer has run (the first thing a start without a
// session does) shows what has fallen due instead of dropping it unseen.
TEST_F(NotificationCenterTest, ARemovalShowsWhatHasFallenDueFirst)
{
    test::NotificationDaemon daemon;
    for (const bool all : { true, false }) {
        SCOPED_TRACE(all ? "removeAllPending" : "removePending");
        // One daemon serves both passes, so its record is emptied for the count to start from
        // zero.
        daemon.clear();
        const QString path = dir.filePath(all ? "all.json" : "some.json");
        {
            // The request that falls due is added last: the centre goes with it, before its timer
            // can run however long the adding takes.
            NotificationCenter before(path);
            add(before, QStringLiteral("next week"), 7 * 24 * 3600);
            add(before, QStringLiteral("missed"), 0.2);
        }
        QTest::qWait(300);

        // No event loop runs between here and the removal, so the removal itself has to find that
        // "missed" is due: it goes to delivered, while "next week" is dropped.
        NotificationCenter center(path);
        if (all)
            center.removeAllPending();
        else
            center.removePending({ QStringLiteral("missed"), QStringLiteral("next week") });
        EXPECT_TRUE(center.pending().empty());
        EXPECT_EQ(identifiers(center.delivered()), (std::vector<QString> { "missed" }));
        // The call comes as soon as the bus carries it; the limit only ends a test that hangs.
        ASSERT_TRUE(daemon.waitForCalls(1, 60000));
        QTest::qWait(200);
        ASSERT_EQ(daemon.calls().size(), 1u);
        EXPECT_EQ(daemon.calls().front().value("summary").toString(), QStringLiteral("Заголовок missed"));
        EXPECT_EQ(identifiers(NotificationCenter(path).delivered()), (std::vector<QString> { "missed" }));
    }
}

TEST_F(NotificationCenterTest, PermissionFollowsWhetherANotificationServiceIsOnTheBus)
{
    NotificationCenter center(file());
    // The same centre is asked before and after the service appears, so the first refusal must not
    // be remembered.
    EXPECT_FALSE(test::awaitTask(center.requestAuthorization()));
    test::NotificationDaemon daemon;
    EXPECT_TRUE(test::awaitTask(center.requestAuthorization()));
}

} // namespace
