#include "support/AccountProbe.h"
#include "support/AwaitTask.h"
#include "support/NotificationDaemon.h"

#include "models/Models.h"
#include "platform/FileSystem.h"
#include "platform/NotificationCenter.h"
#include "services/Cloud/SignedInStore.h"
#include "services/Planner/ReminderService.h"
#include "store/ModelContext.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace zd;

namespace {

constexpr double minute = 60'000;
constexpr double hour = 60 * minute;

double now()
{
    return Timestamp::now().msSince1970;
}

// The identifier written out by hand, to compare with what the service makes.
QString expectedIdentifier(const ProducerTask& task)
{
    return QStringLiteral("crm.") + task.id().toString(QUuid::WithoutBraces).toUpper() + u'.'
        + QString::number(static_cast<qint64>(std::floor(task.dueDate().msSince1970 / 1000))) + u'.'
        + QString::number(task.reminderMinutes());
}

class ReminderServiceTest : public ::testing::Test {
protected:
    void SetUp() override { CloudAccountTestProbe::signIn(account, store); }

    std::shared_ptr<ProducerTask> task(const QString& title, double dueInMs, qint64 minutes, const QString& notes = {},
                                       bool completed = false)
    {
        auto made = ProducerTask::create(title, Timestamp { now() + dueInMs });
        made->setReminderMinutes(minutes);
        made->setNotes(notes);
        made->setIsCompleted(completed);
        context().insert(made);
        context().save();
        return made;
    }
    ModelContext& context() { return store->mainContext(); }
    void update(ReminderService& service) { test::awaitTask(service.update()); }
    void update() { update(reminders); }
    static std::vector<QString> identifiers(const std::vector<NotificationRequest>& requests)
    {
        std::vector<QString> out;
        for (const auto& request : requests)
            out.push_back(request.identifier);
        return out;
    }
    std::vector<QString> pendingIds() const { return identifiers(center.pending()); }
    const NotificationRequest* pending(const QString& identifier) const
    {
        for (const auto& request : center.pending()) {
            if (request.identifier == identifier)
                return &request;
        }
        return nullptr;
    }

    QTemporaryDir dir;
    std::shared_ptr<ModelContainer> store = test::openAccountStore(dir.path());
    CloudAccount account { CloudAccount::Environment {} };
    NotificationCenter center { dir.filePath(QStringLiteral("PendingNotifications.json")) };
    ReminderService reminders { signedInStore(account), &center };
};

// The cases of one run over a fresh store: which tasks get a request, with which text and when.
TEST_F(ReminderServiceTest, EachRunKeepsExactlyTheRemindersOfTheOpenTasksDueSoonest)
{
    struct PlannedTask {
        const char* title;
        double dueIn;
        qint64 minutes;
        const char* notes = "";
        bool completed = false;
    };
    struct Expect {
        size_t task;        // index into the case's tasks
        double fireIn;      // from now, ms
        const char* body;
    };
    const struct Case {
        const char* name;
        std::vector<PlannedTask> tasks;
        std::vector<Expect> pending;
    } cases[] = {
        { "no tasks", {}, {} },
        { "completed, without reminder, or due in the past",
          { { "done", hour, 15, "", true }, { "no reminder", hour, -1 }, { "past", -minute, 0 } },
          {} },
        { "due in two hours, fifteen minutes before", { { "Позвонить", 2 * hour, 15 } },
          { { 0, 105 * minute, "Приближается срок задачи." } } },
        { "at the due time", { { "В срок", hour, 0, "Текст" } }, { { 0, hour, "Текст" } } },
        { "a day before a task due in three hours fires in a second", { { "Скоро", 3 * hour, 1440 } },
          { { 0, 1000, "Приближается срок задачи." } } },
        { "notes of one space are a body", { { "Пробел", hour, 5, " " } }, { { 0, 55 * minute, " " } } },
        { "same due time and minutes, two tasks", { { "Один", hour, 15 }, { "Два", hour, 15 } },
          { { 0, 45 * minute, "Приближается срок задачи." }, { 1, 45 * minute, "Приближается срок задачи." } } },
        { "minutes from another device beyond any integer product", { { "Огромные", hour, qint64(1) << 62 } },
          { { 0, 1000, "Приближается срок задачи." } } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& old : context().fetch<ProducerTask>())
            context().remove(old);
        context().save();
        // A request of the application that is no reminder of today's tasks goes too.
        test::awaitTask(center.add(QStringLiteral("stray"), QStringLiteral("t"), QStringLiteral("b"), 3600));

        std::vector<std::shared_ptr<ProducerTask>> tasks;
        for (const PlannedTask& planned : c.tasks)
            tasks.push_back(task(QString::fromUtf8(planned.title), planned.dueIn, planned.minutes, QString::fromUtf8(planned.notes), planned.completed));
        const double before = now();
        update();
        const double after = now();

        std::vector<QString> expected;
        for (const Expect& e : c.pending) {
            const ProducerTask& t = *tasks[e.task];
            const QString id = expectedIdentifier(t);
            expected.push_back(id);
            const NotificationRequest* request = pending(id);
            ASSERT_NE(request, nullptr) << id.toStdString();
            EXPECT_EQ(request->title, t.title());
            EXPECT_EQ(request->body, QString::fromUtf8(e.body));
            EXPECT_GE(request->fireTime, before + e.fireIn - 1000);
            EXPECT_LE(request->fireTime, after + e.fireIn + 1000);
            EXPECT_TRUE(reminders.scheduled().contains(id));
        }
        std::vector<QString> actual = pendingIds();
        std::sort(actual.begin(), actual.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(actual, expected);
    }
}

TEST_F(ReminderServiceTest, TheSecondsOfTheIdentifierAreTruncatedNotRounded)
{
    auto made = ProducerTask::create(QStringLiteral("t"), Timestamp { 4102444799999.75 });  // 2099-12-31 23:59:59.99975
    made->setReminderMinutes(15);
    made->setId(QUuid(QStringLiteral("5a1d0c3b-7e2f-4a60-9b1e-2c4d6f8a0b13")));
    EXPECT_EQ(ReminderService::identifier(*made), QStringLiteral("crm.5A1D0C3B-7E2F-4A60-9B1E-2C4D6F8A0B13.4102444799.15"));
    EXPECT_EQ(ReminderService::fireTime(*made), 4102444799999.75 - 15 * minute);
}

TEST_F(ReminderServiceTest, ARunWithoutChangesAddsAndRemovesNothing)
{
    task(QStringLiteral("Сведение"), 2 * hour, 15);
    update();
    const std::vector<NotificationRequest> first = center.pending();
    ASSERT_EQ(first.size(), 1u);
    QTest::qWait(20);
    update();
    // An add would have aimed the request afresh from the new "now".
    EXPECT_EQ(center.pending(), first);
}

TEST_F(ReminderServiceTest, ChangedNotesReplaceTheRequestAndAChangedDueTimeMovesIt)
{
    const auto planned = task(QStringLiteral("Сведение"), 2 * hour, 15);
    update();
    const QString firstId = expectedIdentifier(*planned);

    planned->setNotes(QStringLiteral("Принести стемы"));
    context().save();
    update();
    EXPECT_EQ(pendingIds(), (std::vector<QString> { firstId }));
    EXPECT_EQ(pending(firstId)->body, QStringLiteral("Принести стемы"));

    planned->setDueDate(Timestamp { planned->dueDate().msSince1970 + hour });
    context().save();
    update();
    EXPECT_EQ(pendingIds(), (std::vector<QString> { expectedIdentifier(*planned) }));
    EXPECT_NE(expectedIdentifier(*planned), firstId);
}

TEST_F(ReminderServiceTest, SixtyOfSixtyOneAndCompletingOneLetsTheLastIn)
{
    std::vector<std::shared_ptr<ProducerTask>> tasks;
    for (int i = 0; i < 61; ++i)
        tasks.push_back(task(QStringLiteral("Задача %1").arg(i), (i + 1) * hour, 0));
    update();
    EXPECT_EQ(center.pending().size(), 60u);
    EXPECT_EQ(pending(expectedIdentifier(*tasks[60])), nullptr);

    tasks[3]->setIsCompleted(true);
    context().save();
    update();
    EXPECT_EQ(center.pending().size(), 60u);
    EXPECT_NE(pending(expectedIdentifier(*tasks[60])), nullptr);
    EXPECT_EQ(pending(expectedIdentifier(*tasks[3])), nullptr);
}

TEST_F(ReminderServiceTest, ASecondRunWhileOneWaitsReturnsAtOnceAndChangesNothing)
{
    task(QStringLiteral("Первая"), hour, 0);
    auto first = reminders.update();
    ASSERT_TRUE(reminders.updating());
    task(QStringLiteral("Вторая"), 2 * hour, 0);
    auto second = reminders.update();
    EXPECT_TRUE(second.isReady());
    test::awaitTask(std::move(first));
    EXPECT_FALSE(reminders.updating());
    // The first run took its tasks before it waited.
    EXPECT_EQ(center.pending().size(), 1u);
    update();
    EXPECT_EQ(center.pending().size(), 2u);
}

// A start without a session (the server out of reach, an expired session) has no store to judge
// the reminders by: what fell due while the application was closed is shown, the rest stays
// pending until a signed-in store says otherwise.
TEST_F(ReminderServiceTest, WithoutASignedInStoreTheOverdueAreShownAndTheRestKept)
{
    test::NotificationDaemon daemon;
    const auto missed = task(QStringLiteral("Пропущенная"), hour, 0);
    const auto later = task(QStringLiteral("Завтрашняя"), 24 * hour, 0);
    update();
    ASSERT_EQ(center.pending().size(), 2u);
    // The application closes; the first reminder falls due while it is closed.
    NotificationFile file = PendingNotifications::read(FileSystem::readFile(center.filePath()));
    for (NotificationRequest& request : file.pending) {
        if (request.identifier == expectedIdentifier(*missed))
            request.fireTime = now() - minute;
    }
    FileSystem::writeFileAtomically(center.filePath(), PendingNotifications::write(file));
    CloudAccountTestProbe::signOut(account);

    NotificationCenter nextStart(center.filePath());
    ReminderService service(signedInStore(account), &nextStart);
    update(service);
    ASSERT_TRUE(daemon.waitForCalls(1, 5000));
    EXPECT_EQ(daemon.calls().front().value("summary").toString(), QStringLiteral("Пропущенная"));
    EXPECT_EQ(identifiers(NotificationCenter(center.filePath()).pending()), std::vector<QString> { expectedIdentifier(*later) });

    // A signed-in store without those tasks removes what is left.
    QTemporaryDir otherDir;
    CloudAccountTestProbe::signIn(account, test::openAccountStore(otherDir.path()));
    update(service);
    EXPECT_TRUE(nextStart.pending().empty());
    QTest::qWait(200);
    EXPECT_EQ(daemon.calls().size(), 1u);
}

// Sign-out runs cancelAll() and clears the account while a run waits for the centre: the run must
// bring nothing back, or a signed-out account's tasks would keep notifying.
TEST_F(ReminderServiceTest, ASignOutDuringARunLeavesNothingPending)
{
    for (int i = 0; i < 5; ++i)
        task(QStringLiteral("Задача %1").arg(i), (i + 1) * hour, 0);
    for (const int turnsBeforeSignOut : { 0, 2, 4 }) {
        SCOPED_TRACE(turnsBeforeSignOut);
        CloudAccountTestProbe::signIn(account, store);
        auto run = reminders.update();
        for (int turn = 0; turn < turnsBeforeSignOut; ++turn)
            QCoreApplication::processEvents();
        reminders.cancelAll();
        CloudAccountTestProbe::signOut(account);
        test::awaitTask(std::move(run));
        EXPECT_TRUE(center.pending().empty());
        EXPECT_TRUE(reminders.scheduled().isEmpty());
        EXPECT_TRUE(NotificationCenter(center.filePath()).pending().empty());
    }
}

TEST_F(ReminderServiceTest, ARunThatResumesUnderAnotherStoreChangesNothing)
{
    task(QStringLiteral("Старая"), hour, 0);
    auto run = reminders.update();
    QTemporaryDir otherDir;
    CloudAccountTestProbe::signIn(account, test::openAccountStore(otherDir.path()));
    test::awaitTask(std::move(run));
    EXPECT_TRUE(center.pending().empty());
    EXPECT_TRUE(reminders.scheduled().isEmpty());
}

TEST_F(ReminderServiceTest, AFailedAddIsTriedAgainByTheNextRun)
{
    // The centre's folder cannot be made while a file stands in its place.
    const QString folder = dir.filePath(QStringLiteral("blocked"));
    QFile blocker(folder);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    NotificationCenter blockedCenter(folder + QStringLiteral("/PendingNotifications.json"));
    ReminderService service(signedInStore(account), &blockedCenter);
    const auto planned = task(QStringLiteral("Задача"), hour, 0);
    update(service);
    EXPECT_TRUE(blockedCenter.pending().empty());
    EXPECT_TRUE(service.scheduled().isEmpty());

    ASSERT_TRUE(QFile::remove(folder));
    ASSERT_TRUE(QDir().mkpath(folder));
    update(service);
    EXPECT_EQ(blockedCenter.pending().size(), 1u);
    EXPECT_TRUE(service.scheduled().contains(expectedIdentifier(*planned)));
}

// A one-day reminder on a task due in three hours is shown about a second later, and once only:
// neither a later run nor a restart of the application shows it again, since the centre
// remembers what it has shown. A task moved to another due time is a new reminder.
TEST_F(ReminderServiceTest, APastReminderOfAFutureTaskReachesTheDesktopOnceAcrossRestarts)
{
    test::NotificationDaemon daemon;
    const auto planned = task(QStringLiteral("Отправить трек"), 3 * hour, 1440, QStringLiteral("Финальный микс"));
    update();
    ASSERT_TRUE(daemon.waitForCalls(1, 5000));
    const auto call = daemon.calls().front();
    EXPECT_EQ(call.value("appName").toString(), QStringLiteral("VELMORA CRM"));
    EXPECT_EQ(call.value("summary").toString(), QStringLiteral("Отправить трек"));
    EXPECT_EQ(call.value("body").toString(), QStringLiteral("Финальный микс"));
    EXPECT_EQ(call.value("hints").toObject().value("sound-name").toString(), QStringLiteral("message-new-instant"));

    update();
    QTest::qWait(1500);
    EXPECT_EQ(daemon.calls().size(), 1u);
    EXPECT_TRUE(center.pending().empty());

    {
        NotificationCenter restartedCenter(center.filePath());
        ReminderService restarted(signedInStore(account), &restartedCenter);
        update(restarted);
        QTest::qWait(1500);
        EXPECT_EQ(daemon.calls().size(), 1u) << "shown again after a restart";
        EXPECT_TRUE(restartedCenter.pending().empty());
        EXPECT_EQ(identifiers(restartedCenter.delivered()), std::vector<QString> { expectedIdentifier(*planned) });
    }

    planned->setDueDate(Timestamp { planned->dueDate().msSince1970 + hour });
    context().save();
    NotificationCenter restartedCenter(center.filePath());
    ReminderService restarted(signedInStore(account), &restartedCenter);
    update(restarted);
    ASSERT_TRUE(daemon.waitForCalls(2, 5000));
    // What the tasks no longer ask for is forgotten, so the file stays small.
    update(restarted);
    EXPECT_EQ(identifiers(restartedCenter.delivered()), std::vector<QString> { expectedIdentifier(*planned) });
}

// A reminder the centre has shown stays shown when the clock is set back after it: neither its
// time lying ahead again nor its task falling due again brings it a second time. Each case starts
// from a centre file that remembers the reminder as shown, as the last run left it.
TEST_F(ReminderServiceTest, AShownReminderIsNotQueuedAgainWhenTheClockIsSetBack)
{
    const struct Case {
        const char* name;
        double dueIn;
        qint64 minutes;
        bool remembered;
    } cases[] = {
        // Shown at its time, then the clock went back an hour: its time lies an hour ahead again.
        { "its time lies ahead again", 2 * hour, 60, true },
        // Its task fell due just now; a clock set back would make the task ask for it again.
        { "its task fell due ten minutes ago", -10 * minute, 20, true },
        // Long past: no clock correction brings it back, so the file need not keep it.
        { "its task fell due two days ago", -48 * hour, 0, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto planned = task(QString::fromUtf8(c.name), c.dueIn, c.minutes);
        const NotificationRequest shown { expectedIdentifier(*planned), planned->title(), ReminderService::defaultBody,
                                          planned->dueDate().msSince1970 - static_cast<double>(c.minutes) * minute };
        const QString file = dir.filePath(QStringLiteral("%1.json").arg(QString::fromUtf8(c.name)));
        FileSystem::writeFileAtomically(file, PendingNotifications::write({ {}, { shown } }));

        NotificationCenter restartedCenter(file);
        ReminderService restarted(signedInStore(account), &restartedCenter);
        update(restarted);

        EXPECT_FALSE(std::any_of(restartedCenter.pending().begin(), restartedCenter.pending().end(),
                                 [&](const NotificationRequest& request) { return request.identifier == shown.identifier; }))
            << "queued again";
        EXPECT_EQ(restartedCenter.wasDelivered(shown.identifier), c.remembered);
        EXPECT_EQ(NotificationCenter(file).wasDelivered(shown.identifier), c.remembered) << "as the file keeps it";
    }
}

} // namespace
