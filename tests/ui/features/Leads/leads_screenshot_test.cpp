/*
 * Renders the overview, the leads table and the search history over one filled store and saves a
 * picture of each. The store is filled and saved before the views are built, and each view gets
 * its own window size. The pictures are not compared with a reference: the test fails only if
 * saving one yields an empty result.
 */
#include "leads_support.h"
#include "support/Screenshot.h"

#include "ui/design/ImageLoader.h"
#include "ui/features/Leads/GeneratedLeadsView.h"
#include "ui/features/Leads/LeadOverviewView.h"
#include "ui/features/Leads/SearchHistoryView.h"

#include <gtest/gtest.h>

using namespace zd;
using namespace zd::ui;
using namespace zd::test;

namespace {

// A store as a producer's looks after a few runs and an import.
void fill(LeadsStore& store)
{
    // The rows differ on purpose: Latin and Cyrillic names, one lead without an e-mail, two
    // without a follower count and one with no activity.
    const struct {
        const char* name;
        const char* type;
        qint64 score;
        qint64 activity;
        const char* email;
        std::optional<qint64> followers;
    } leads[] = {
        { "Nova Reyes", "Рэпер", 95, 88, "nova@reyes.music", 48210 },
        { "Lil Kaspar", "Артист", 90, 76, "booking@lilkaspar.com", 12990 },
        { "MIRA", "Певец", 84, 71, "", 3020 },
        { "Dmitry Sound", "Битмейкер", 65, 52, "dmitry@sound.ru", 870 },
        { "Yung Orbit", "Рэпер", 55, 40, "orbit@mail.ru", std::nullopt },
        { "Сева Север", "Артист", 45, 0, "seva@yandex.ru", std::nullopt },
    };
    for (const auto& each : leads) {
        auto lead = store.lead(QString::fromUtf8(each.name), each.score, QString::fromUtf8(each.email));
        lead->setTypeRaw(QString::fromUtf8(each.type));
        lead->setActivityScore(each.activity);
        lead->setFollowers(each.followers);
    }
    // Marks one lead as handed over, so the table has both states of its CRM button. The id is
    // random and no contact is stored for it.
    store.context().fetch<GeneratedLead>().front()->setCrmContactID(QUuid::createUuid());
    auto search = store.search(QStringLiteral("drill type beat"), {}, 14);
    search->setProcessed(100);
    search->setNewLeads(14);
    search->setDuplicates(2);
    search->setStateRaw(QStringLiteral("Завершён"));
    auto comments = store.search(QString(), QStringLiteral("https://youtu.be/kX2pQ9vLmT4"), 8);
    comments->setMode(QStringLiteral("Артисты из комментариев"));
    comments->setProcessed(8);
    comments->setNewLeads(8);
    comments->setStateRaw(QStringLiteral("Завершён"));
    // Needed because the store's autosave is off.
    store.context().save();
}

TEST(LeadScreenshots, OverviewLeadsTableAndHistory)
{
    LeadsStore store;
    fill(store);
    // Answers any address with no bytes, so the pictures never depend on a network.
    ImageLoader loader(ImageLoader::Environment { [](QUrl) -> QCoro::Task<QByteArray> { co_return QByteArray(); } });
    LeadOverviewView overview(store.container(), { &loader, {} });
    EXPECT_FALSE(saveScreenshot(overview, QStringLiteral("leads-overview"), QSize(1100, 800)).isEmpty());
    GeneratedLeadsView table(store.container());
    EXPECT_FALSE(saveScreenshot(table, QStringLiteral("leads-table"), QSize(1200, 520)).isEmpty());
    SearchHistoryView history(store.container());
    EXPECT_FALSE(saveScreenshot(history, QStringLiteral("leads-history"), QSize(1100, 400)).isEmpty());
}

} // namespace
