/*
 * Builds the ground the radar tests stand on: SetUp signs an account in, radarLead puts leads into
 * that account's main context, and makeRadar opens a view on the same account. View and test thus
 * work on one store, and a test can change a record and look for it in the table, or click and
 * look for the change in the record. Leads a test wants in the table from the start are saved
 * before the view is made.
 */
#pragma once

// A signed-in account on the stand-in server whose store the radar screens work on, radar leads
// made up for them, and clicks on the painted controls of the results table.

#include "services/Cloud/account_store_support.h"

#include "models/LeadGeneratorModels.h"
#include "services/Leads/ArtistDiscovery.h"
#include "ui/features/Leads/ArtistRadarView.h"
#include "ui/features/Leads/RadarResultsModel.h"
#include "ui/features/Leads/RadarRowDelegate.h"

#include <QApplication>
#include <QTableView>
#include <QTest>

namespace zd::test {

class RadarScreenTest : public AccountStoreTest {
protected:
    void SetUp() override
    {
        who = registered(QStringLiteral("radar.screen@example.com"));
        account = signIn(who);
        // A fatal failure here keeps the test body from running, which matters because context()
        // dereferences the container without a check of its own.
        ASSERT_TRUE(account->container());
        // Cleared last, so that requests made by registering and signing in are not counted among
        // those of the test.
        server.clearRequests();
    }

    ModelContext& context() { return account->container()->mainContext(); }

    std::unique_ptr<ui::ArtistRadarView> makeRadar()
    {
        ui::ArtistRadarView::Environment environment;
        // The view gets a bare pointer, so it must go before the account does. A view held in a
        // test's local variable does, as the fixture's members outlive the test body.
        environment.account = account.get();
        return std::make_unique<ui::ArtistRadarView>(environment);
    }

    std::shared_ptr<GeneratedLead> radarLead(const QString& name, const QString& email, qint64 score,
                                             std::vector<PublishedContact> contacts = {})
    {
        // The channel id comes from the name with its spaces taken out: "Nova Rae" gives
        // "UCNovaRae". Two leads of one name would share an id, so tests use different names.
        auto lead = GeneratedLead::create(name, LeadProvider::YouTube, QStringLiteral("UC") + name.simplified().remove(' '));
        lead->setTags(QStringLiteral("artist-radar"));
        lead->setEmail(email);
        lead->setLeadScore(score);
        lead->setDiscoveryQuery(QStringLiteral("melodic trap"));
        lead->setProfileURL(QStringLiteral("https://www.youtube.com/channel/UC") + name.simplified().remove(' '));
        ArtistEvidence evidence;
        evidence.reasons = { QStringLiteral("Свежий релиз: 3 дн. назад") };
        evidence.recentTitles = { QStringLiteral("First single"), QStringLiteral("Second single") };
        evidence.releaseURL = QStringLiteral("https://www.youtube.com/watch?v=abc");
        // Without an address both email fields stay empty, so the evidence names no source for an
        // email the lead does not have.
        evidence.emailSource = email.isEmpty() ? QString() : lead->profileURL() + QStringLiteral("/about");
        evidence.emailContext = email.isEmpty() ? QString() : QStringLiteral("Booking: ") + email;
        evidence.contacts = std::move(contacts);
        lead->setContactSourcesJSON(evidence.encode());
        context().insert(lead);
        // The lead is saved on return. A test that changes it afterwards has to save the context
        // again.
        context().save();
        return lead;
    }

    // Clicks a painted control of a row, where the user would.
    static void clickControl(ui::ArtistRadarView& radar, int row, ui::RadarRowDelegate::Control control)
    {
        const int column = control == ui::RadarRowDelegate::Control::contactMenu ? ui::RadarResultsModel::ContactColumn
            : control == ui::RadarRowDelegate::Control::why                      ? ui::RadarResultsModel::CheckColumn
                                                                                 : ui::RadarResultsModel::ActionsColumn;
        QTableView* table = radar.table();
        // visualRect answers in the viewport's coordinates, which is why the click goes to the
        // viewport and not to the table. The delegate is asked for the control's place in the
        // cell, so the tests hold no pixel positions.
        const QRect cell = table->visualRect(radar.results()->index(row, column));
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, ui::RadarRowDelegate::controlRect(control, cell).center());
    }

    Registered who;
    std::unique_ptr<CloudAccount> account;
};

} // namespace zd::test
