/*
 * Checks the lead overview: its four counters, the list of hot leads, the list of recent searches
 * and the avatars. The fixture owns the store, a fixed clock and an image loader whose fetch
 * function answers from memory, and hands all three to the view in open(). Tests either fill the
 * store first and then open the view, or open it and change the store afterwards, turning the
 * event loop so that the view catches up. Lists are compared as text rows with their fields joined
 * by " | ".
 */
#include "leads_support.h"

#include "ui/design/ImageLoader.h"
#include "ui/design/MetricCard.h"
#include "ui/features/Leads/LeadOverviewView.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QGroupBox>
#include <QImage>
#include <QLabel>

using namespace zd;
using namespace zd::ui;
using namespace zd::test;

namespace {

// Encodes a small picture in memory, so an avatar can load without a file or a network.
QByteArray png()
{
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::green);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

class LeadOverviewTest : public ::testing::Test {
protected:
    // The fetch function notes each address before it decides on the answer, so refused hosts are
    // recorded too. It is a coroutine, so its exception is kept in the task and comes out where
    // the task is awaited.
    LeadOverviewTest()
        : loader(ImageLoader::Environment { [this](QUrl url) -> QCoro::Task<QByteArray> {
              asked << url.toString();
              if (url.host() != QLatin1String("pictures.test"))
                  throw std::runtime_error("unknown host");
              co_return png();
          } })
    {
    }

    LeadOverviewView& open()
    {
        store.context().save();
        LeadOverviewView::Environment environment;
        environment.avatars = &loader;
        environment.now = [this] { return now; };
        // The new view is built before the old one is released, so when a test opens the view
        // again the two exist together for a moment.
        view = std::make_unique<LeadOverviewView>(store.container(), environment);
        view->resize(1000, 800);
        view->show();
        return *view;
    }

    QStringList counters() const
    {
        return { view->todayCard()->value(), view->emailCard()->value(), view->activeCard()->value(),
                 view->crmCard()->value() };
    }

    // The discovery time counts back from the fixture's noon, not from the real time: 9 minutes
    // ago is 11:51 today.
    std::shared_ptr<GeneratedLead> scored(const QString& name, qint64 score, qint64 activity, int minutesAgo = 0)
    {
        auto lead = store.lead(name, score);
        lead->setActivityScore(activity);
        lead->setDiscoveredAt(Timestamp::fromDateTime(now.addSecs(-60 * minutesAgo)));
        return lead;
    }

    // The view's clock, at noon: leads made minutes apart stay in "today" at whatever time the
    // test runs (a run just after midnight counted one of them as yesterday's).
    const QDateTime now { QDate::currentDate(), QTime(12, 0) };
    // Declared before the loader because the loader's fetch function writes to it. The view comes
    // last and so is destroyed first, while the loader and the store it uses still exist.
    QStringList asked;
    ImageLoader loader;
    LeadsStore store;
    std::unique_ptr<LeadOverviewView> view;
};

TEST_F(LeadOverviewTest, WithNoDataEveryCounterIsZeroAndBothBoxesSayWhy)
{
    open();
    EXPECT_EQ(counters(), (QStringList { "0", "0", "0", "0" }));
    EXPECT_EQ(view->hotLeadRows(), QStringList { LeadOverviewView::noLeadsText });
    EXPECT_EQ(view->searchRows(), QStringList { LeadOverviewView::noSearchesText });
}

TEST_F(LeadOverviewTest, HotAndActiveThresholds)
{
    struct Case {
        qint64 score;
        qint64 activity;
        bool hot;
        bool active;
    };
    // Each limit is tried on both sides. A score of 79 or an activity of 69 is no longer hot,
    // while 80/70 is; an activity of 60 still counts as active and 59 does not.
    const Case cases[] = {
        { 80, 70, true, true }, { 79, 70, false, true }, { 80, 69, false, true },
        { 95, 60, false, true }, { 95, 59, false, false }, { 100, 100, true, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.score << "/" << c.activity);
        // Leaves one lead per case; open() saves the removal together with the new lead.
        for (const auto& lead : store.context().fetch<GeneratedLead>())
            store.context().remove(lead);
        scored(QStringLiteral("Lead"), c.score, c.activity);
        open();
        // With a lead stored but none hot the list is empty: the explaining row is for a store
        // without leads.
        EXPECT_EQ(view->hotLeadRows(), c.hot ? QStringList { QStringLiteral("Lead | Lead %1").arg(c.score) } : QStringList {});
        EXPECT_EQ(view->activeCard()->value(), c.active ? QStringLiteral("1") : QStringLiteral("0"));
    }
}

TEST_F(LeadOverviewTest, CountersIncludeBlacklistedLeadsAndListsAreCutNewestFirst)
{
    // "Hot 0" is the newest, found at noon, and "Hot 9" the oldest, at 11:51.
    for (int i = 0; i < 10; ++i)
        scored(QStringLiteral("Hot %1").arg(i), 90, 80, i);
    // The only lead with an e-mail and a CRM contact, so the 1 in both those counters must come
    // from a blacklisted lead.
    auto banned = scored(QStringLiteral("Banned"), 85, 75, 0);
    banned->setIsBlacklisted(true);
    banned->setEmail(QStringLiteral("b@mail.ru"));
    banned->setCrmContactID(QUuid::createUuid());
    // Two days old and inactive, so it is missing from both counts of 11, which are the ten "Hot"
    // leads and "Banned".
    auto old = scored(QStringLiteral("Yesterday"), 10, 0);
    old->setDiscoveredAt(Timestamp::fromDateTime(now.addDays(-2)));
    // Found counts equal the index, so the rows expected below also go through the Russian plural
    // forms: 0 лидов, 1 лид, 2 лида.
    for (int i = 0; i < 7; ++i) {
        auto search = store.search(QStringLiteral("query %1").arg(i), {}, i);
        search->setCreatedAt(Timestamp::fromDateTime(QDateTime::currentDateTime().addSecs(-60 * i)));
    }
    store.search(QString(), QStringLiteral("https://youtu.be/kX2pQ9vLmT4"), 8)
        ->setCreatedAt(Timestamp::fromDateTime(QDateTime::currentDateTime().addSecs(30)));
    open();

    EXPECT_EQ(counters(), (QStringList { "11", "1", "11", "1" }));
    const QStringList hot = view->hotLeadRows();
    ASSERT_EQ(hot.size(), LeadOverviewView::hotLeadLimit);
    // "Banned" has the lowest score of the eleven hot leads but shares the newest time, so it
    // stays only if the list is cut by date. "Hot 7" is ninth in that order and falls out.
    EXPECT_TRUE(hot.contains(QStringLiteral("Banned | Lead 85")));
    EXPECT_FALSE(hot.contains(QStringLiteral("Hot 7 | Lead 90")));
    EXPECT_EQ(view->searchRows(), (QStringList { "YouTube | https://youtu.be/kX2pQ9vLmT4 | 8 лидов", "YouTube | query 0 | 0 лидов",
                                                 "YouTube | query 1 | 1 лид", "YouTube | query 2 | 2 лида",
                                                 "YouTube | query 3 | 3 лида" }));
}

TEST_F(LeadOverviewTest, ALeadInsertedElsewhereChangesTheCountersAtOnce)
{
    open();
    // Nothing is saved after this insert: the counters must follow the context's unsaved state.
    auto lead = scored(QStringLiteral("New"), 90, 90);
    lead->setEmail(QStringLiteral("n@mail.ru"));
    LeadsStore::settle();
    EXPECT_EQ(counters(), (QStringList { "1", "1", "1", "0" }));
    EXPECT_EQ(view->hotLeadRows(), QStringList { QStringLiteral("New | Lead 90") });
}

TEST_F(LeadOverviewTest, AvatarsComeOnlyFromWebAddressesThroughTheLoaderGiven)
{
    scored(QStringLiteral("Pictured"), 90, 90)->setAvatarURL(QStringLiteral("https://pictures.test/a.png"));
    scored(QStringLiteral("Broken"), 90, 90)->setAvatarURL(QStringLiteral("https://elsewhere.test/b.png"));
    scored(QStringLiteral("Local"), 90, 90)->setAvatarURL(QStringLiteral("file:///etc/passwd"));
    open();
    LeadsStore::settle();
    const auto loadedNames = [this] {
        QStringList loaded;
        // Every avatar must have a picture at each poll, loaded or not; the "loaded" property
        // tells a fetched one from a placeholder.
        for (QLabel* avatar : view->hotLeadsBox()->findChildren<QLabel*>(QStringLiteral("leadAvatar"))) {
            EXPECT_FALSE(avatar->pixmap().isNull());
            if (avatar->property("loaded").toBool())
                loaded << avatar->parentWidget()->findChildren<QLabel*>().at(1)->text();
        }
        return loaded;
    };
    // The picture is decoded in the decoder's own process, so it arrives a few turns later.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !loadedNames().isEmpty(); }, 20000));
    EXPECT_EQ(loadedNames(), QStringList { QStringLiteral("Pictured") });
    EXPECT_FALSE(asked.join(' ').contains(QStringLiteral("file:")));
    // The two web addresses, one answered and one refused; the local path never reached the fetch
    // function.
    EXPECT_EQ(asked.size(), 2);
}

} // namespace
