/*
 * Clicks rows in a signed-in RootView's sidebar and signs out under a CloudGateView, then checks
 * which widget is left on screen. The fixture owns the account and an empty keychain; a test signs
 * in through CloudAccountTestProbe before it builds the root view or the gate. Screens are told
 * apart by their C++ type through qobject_cast. Animations are off during a test, and the teardown
 * waits for the account's pending work before the fixture's members are destroyed.
 */
#include "root_support.h"
#include "support/TemporaryHome.h"

#include "ui/design/Motion.h"
#include "ui/features/Account/AccountPageView.h"
#include "ui/features/Account/CloudGateView.h"
#include "ui/features/Dashboard/DashboardView.h"
#include "ui/features/Planner/TasksView.h"
#include "ui/features/Root/RootView.h"
#include "ui/features/Root/SidebarRow.h"
#include "ui/features/Sales/SalesView.h"

#include <QApplication>
#include <QDialog>
#include <QMainWindow>
#include <QScrollArea>
#include <QTest>

#include <gtest/gtest.h>

using namespace zd;
using namespace zd::ui;

namespace {

class PlannerScreensTest : public ::testing::Test {
protected:
    void SetUp() override { Motion::setReduceMotionOverride(true); }
    void TearDown() override
    {
        // The override is set through a static call and would carry over into the next test if it
        // were not cleared.
        Motion::setReduceMotionOverride(std::nullopt);
        EXPECT_TRUE(QTest::qWaitFor([this] { return !account.busy(); }, 30000));
    }
    static CloudAccount::Environment withoutKeychain(CredentialStore* keychain)
    {
        CloudAccount::Environment environment;
        environment.credentials = keychain;
        return environment;
    }
    static void click(RootView& root, AppSection section)
    {
        for (SidebarRow* row : root.rows()) {
            if (row->section() != section)
                continue;
            // The row may lie below the visible part of the list, so it is scrolled into view
            // before the click. The cast relies on the sidebar being a QScrollArea.
            qobject_cast<QScrollArea*>(root.sidebar())->ensureWidgetVisible(row);
            QTest::mouseClick(row, Qt::LeftButton);
            return;
        }
        // FAIL returns from this helper alone; the calling test goes on to its next check.
        FAIL() << "no row";
    }

    test::TemporaryHome home;
    QTemporaryDir storeDir;
    test::EmptyKeychain keychain;
    // Declared after the keychain it holds a pointer to, so it is destroyed before it.
    CloudAccount account { withoutKeychain(&keychain) };
};

TEST_F(PlannerScreensTest, TheSidebarRowsOpenTheseScreens)
{
    CloudAccountTestProbe::signIn(account, QStringLiteral("user"), test::accountStore(storeDir));
    RootView root(account);
    root.resize(1280, 800);
    root.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&root));
    EXPECT_NE(qobject_cast<DashboardView*>(root.currentScreen()), nullptr);
    click(root, AppSection::tasks);
    EXPECT_NE(qobject_cast<TasksView*>(root.currentScreen()), nullptr);
    click(root, AppSection::sales);
    EXPECT_NE(qobject_cast<SalesView*>(root.currentScreen()), nullptr);
    EXPECT_EQ(root.currentScreen()->property("screen").toString(), QStringLiteral("SalesView"));
    click(root, AppSection::dashboard);
    EXPECT_NE(qobject_cast<DashboardView*>(root.currentScreen()), nullptr);
    // "Календарь" has no row; what selects it gets the same screen.
    root.setSelection(AppSection::calendar);
    EXPECT_NE(qobject_cast<TasksView*>(root.currentScreen()), nullptr);
}

// The account page's sign-out replaces the workbench with the sign-in screen: the sheet goes with
// the dashboard, so no window is left over the sign-in screen.
TEST_F(PlannerScreensTest, SigningOutFromTheAccountSheetLeavesNoWindowOverTheSignIn)
{
    CloudAccountTestProbe::signIn(account, QStringLiteral("user"), test::accountStore(storeDir));
    CloudGateView::Environment environment;
    environment.updateReminders = []() -> QCoro::Task<> { co_return; };
    QMainWindow window;
    auto* gate = new CloudGateView(account, environment);
    window.setCentralWidget(gate);
    window.resize(1280, 800);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    auto* dashboard = qobject_cast<DashboardView*>(gate->rootView()->currentScreen());
    ASSERT_NE(dashboard, nullptr);
    dashboard->openAccount();
    // QPointer turns null when the dialog is destroyed, which the last check of this test waits
    // for.
    QPointer<QDialog> sheet = dashboard->accountSheet();
    ASSERT_TRUE(sheet && sheet->isVisible());
    EXPECT_NE(sheet->findChild<AccountPageView*>(), nullptr);

    CloudAccountTestProbe::signOut(account);
    EXPECT_NE(gate->signInView(), nullptr);
    const auto strayWindows = [&] {
        int count = 0;
        for (QWidget* widget : QApplication::topLevelWidgets())
            count += widget != &window && widget->isVisible() ? 1 : 0;
        return count;
    };
    // The sheet has to be out of sight as soon as signOut returns; its destruction may follow from
    // the event loop, within 2 s.
    EXPECT_EQ(strayWindows(), 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return sheet.isNull(); }, 2000));
}

} // namespace
