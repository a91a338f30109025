/*
 * Opens the main window on the dashboard at several sizes and checks what a person could see
 * there: that the figures, cards and buttons can be scrolled into view and that their texts are
 * painted uncut. The store is filled and saved once with deliberately awkward names, and the
 * window is then built anew from it for each size. Position is judged against the dashboard's
 * scroll area, text by what the widgets paint.
 */
#include "support/AccountProbe.h"
#include "support/OnScreen.h"
#include "support/PaintedText.h"
#include "support/Screenshot.h"
#include "support/TemporaryHome.h"

#include "models/Models.h"
#include "store/ModelContext.h"
#include "ui/design/ApplicationLook.h"
#include "ui/design/ElidedLabel.h"
#include "ui/design/MetricCard.h"
#include "ui/features/Dashboard/DashboardView.h"
#include "ui/features/Dashboard/LeadStatusCard.h"

#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace zd;
using namespace zd::ui;

namespace {

class DashboardOnScreen : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The look comes before any window is built, because style and fonts decide the sizes that
        // the tests measure.
        applyApplicationLook(*qApp);
        CloudAccountTestProbe::signIn(account, store);
    }
    // Objects passed to deleteLater() go only when their deletion event is delivered. Delivering
    // it here removes leftover widgets while the account and the store they may use still exist.
    void TearDown() override { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    ModelContext& context() { return store->mainContext(); }

    // The order of these fields matters, since they are destroyed in reverse: the account and the
    // store go before the directory that holds the store's files, and the temporary home goes
    // last.
    test::TemporaryHome home;
    QTemporaryDir dir;
    std::shared_ptr<ModelContainer> store = test::openAccountStore(dir.path());
    CloudAccount account { CloudAccount::Environment {} };
};

// Whether `widget` paints `text` whole on one of its lines (a cut or clipped text is not read).
testing::AssertionResult paintsWhole(QWidget& widget, const QString& text)
{
    // The text has to stand within a single painted line, so one wrapped over two lines fails as
    // well. The failure lists all painted lines, which shows where the text was cut.
    const QStringList lines = test::paintedLines(widget);
    for (const QString& line : lines)
        if (line.contains(text))
            return testing::AssertionSuccess();
    return testing::AssertionFailure() << "\"" << text.toStdString() << "\" is not painted whole; painted: "
                                       << lines.join(QStringLiteral(" | ")).toStdString();
}

} // namespace

// At the window's least size and at 1280 by 800 every figure, card and button of the dashboard is
// on screen or a scroll away, and no figure loses a digit.
TEST_F(DashboardOnScreen, EveryFigureCardAndButtonIsWholeAndWithinReach)
{
    // Names and titles as users type them: long, one of them a single word.
    const QString titles[] = { QStringLiteral("Ночной город (feat. Алиса Ветер) — версия для стриминга, 24 бит"),
                               QStringLiteral("Холодныймартрасширеннаяверсиядлярадиоивечеринок") };
    for (const QString& title : titles) {
        auto sale = Sale::create(QStringLiteral("Клиент"), title, QStringLiteral("WAV"), Decimal(1440), Decimal(0), Decimal(0));
        sale->setStatusRaw(QStringLiteral("Оплачено"));
        context().insert(sale);
    }
    // Two contacts for each of the four statuses: one name that can wrap at its spaces and one
    // that cannot be broken.
    for (const LeadStatus status : { LeadStatus::CallBack, LeadStatus::FollowUp, LeadStatus::Deposit, LeadStatus::Vip }) {
        context().insert(Contact::create(QStringLiteral("Алиса Ветер и Оркестр Северного Сияния (официальный аккаунт)"),
                                         ContactKind::Artist, {}, {}, status));
        context().insert(Contact::create(QStringLiteral("АлисаВетерОфициальныйАккаунтЛейблаСеверноеСияние"),
                                         ContactKind::Artist, {}, {}, status));
    }
    context().save();
    for (const test::WindowSize& window : test::mainWindowSizes()) {
        SCOPED_TRACE(window.name.toStdString());
        auto root = test::shownMainWindow(account, AppSection::dashboard, window.size);
        // The cast gives null if the window opened on another screen, and the check below then
        // stops the test.
        auto* view = qobject_cast<DashboardView*>(root->currentScreen());
        ASSERT_NE(view, nullptr);
        auto* scroll = view->findChild<QScrollArea*>(QStringLiteral("dashboardScroll"));
        ASSERT_NE(scroll, nullptr);
        QCoreApplication::processEvents();

        for (MetricCard* card : view->metricCards()) {
            SCOPED_TRACE(card->title().toStdString());
            EXPECT_TRUE(test::reachableIn(*card, *scroll));
            // value() is the card's full figure. Comparing it with the label's painted text finds
            // digits lost to a narrow card.
            EXPECT_TRUE(paintsWhole(*card->findChild<QLabel*>(QStringLiteral("metricValue")), card->value()));
        }
        EXPECT_TRUE(test::reachableIn(*view->accountButton(), *scroll));
        auto* community = view->communitySlot()->findChild<QPushButton*>(QStringLiteral("openCommunity"));
        ASSERT_NE(community, nullptr);
        EXPECT_TRUE(test::reachableIn(*community, *scroll));
        EXPECT_TRUE(paintsWhole(*community, QStringLiteral("В сообщество")));
        for (LeadStatusCard* card : view->leadCards()) {
            SCOPED_TRACE(card->status().toStdString());
            EXPECT_TRUE(test::reachableIn(*card, *scroll));
            EXPECT_TRUE(paintsWhole(*card, card->status()));
        }
        // A sale's title may be cut at its end; its amount never.
        const auto labels = view->recentSalesBox()->findChildren<QLabel*>();
        // Two sales with a title and an amount each make four labels; another count would mean
        // that a row is missing or has changed its make-up.
        ASSERT_EQ(labels.size(), 4);
        for (QLabel* label : labels) {
            SCOPED_TRACE(label->text().toStdString());
            EXPECT_TRUE(test::reachableIn(*label, *scroll));
            // The label's type tells the two apart: an ElidedLabel may shorten its text, while any
            // other label must show all of it.
            if (!qobject_cast<ElidedLabel*>(label)) {
                EXPECT_TRUE(test::showsAllOf(*label));
            }
        }
        EXPECT_FALSE(test::saveScreenshot(*root, QStringLiteral("main-dashboard-") + window.name, window.size).isEmpty());
        // A second picture from the lower end shows what the first one leaves below the edge at
        // small window sizes.
        scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
        EXPECT_FALSE(test::saveScreenshot(*root, QStringLiteral("main-dashboard-end-") + window.name, window.size).isEmpty());
    }
}
