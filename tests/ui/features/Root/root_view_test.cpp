/*
 * Builds the main window around an account put into chosen states and checks what the user would
 * see: sidebar rows, the screen a selection leads to, the player dock, and the notices for sync
 * conflicts, refused saves and interrupted imports. Tests sign in through CloudAccountTestProbe,
 * create a RootView or a CloudGateView on the fixture's account, then change the account, click or
 * set the selection and read widget state, geometry or grabbed pixels. The account has to be
 * signed in with a store before a RootView is made, and it has to outlive the view. Checks that
 * depend on layout first deliver the pending layout events.
 */
#include "root_support.h"
#include "support/DiskFault.h"
#include "support/OnScreen.h"
#include "support/Screenshot.h"
#include "support/TemporaryHome.h"

#include "services/RecordBatches.h"
#include "store/ModelContext.h"
#include "ui/design/ApplicationLook.h"
#include "ui/design/ClampedText.h"
#include "ui/design/DesignSystem.h"
#include "ui/design/EmptyState.h"
#include "ui/design/Motion.h"
#include "ui/design/Symbols.h"
#include "ui/features/Account/AccountPageView.h"
#include "ui/features/Account/CloudGateView.h"
#include "ui/features/Leads/LeadGeneratorView.h"
#include "ui/features/Root/AppSection.h"
#include "ui/features/Root/PlayerDockSlot.h"
#include "ui/features/Root/RootView.h"
#include "ui/features/Root/SaveFailureNotice.h"
#include "ui/features/Root/Screens.h"
#include "ui/features/Root/SidebarRow.h"
#include "ui/features/Root/SyncConflictNotice.h"
#include "ui/features/Root/UnfinishedImportNotice.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QSplitter>
#include <QTest>

#include <SQLiteCpp/Database.h>

#include <gtest/gtest.h>

#include <functional>

using namespace zd;
using namespace zd::ui;

namespace {

// Holds the account that the views of a test observe. The views are locals of the test body, so
// they are gone by the time TearDown runs, while the account still exists for the waits there.
class RootViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        applyApplicationLook(*qApp);
        Motion::setReduceMotionOverride(true);
    }
    void TearDown() override
    {
        // The override is set through a static call, so it is returned to "not set" here;
        // otherwise the next test in the same process would inherit it.
        Motion::setReduceMotionOverride(std::nullopt);
        // Screens that went with the test's root view stopped their loads; the stopped requests end
        // on the next turns of the event loop.
        QTest::qWait(50);
        // A gate shown by the test started a session restore on the account: it ends before the
        // account does.
        EXPECT_TRUE(QTest::qWaitFor([this] { return !account.busy(); }, 30000));
    }

    // Signs in first and builds the view second, so the view starts with a user and an open store.
    // A second call in one test opens the same Library.store file again and replaces the account's
    // user and container.
    std::unique_ptr<RootView> signedIn(const QString& role)
    {
        CloudAccountTestProbe::signIn(account, role, test::accountStore(storeDir));
        return std::make_unique<RootView>(account);
    }

    static QStringList groupRows(const RootView& root, const QString& group)
    {
        QStringList titles;
        // The group's box is found by its object name, which is the title in normal case
        // ("Работа"), not the upper-case text its label shows ("РАБОТА").
        const QWidget* box = root.sidebar()->findChild<QWidget*>(group);
        // A missing group comes back as a marker text, not as an empty list, so the failed
        // comparison names the group that was not found.
        if (!box)
            return {QStringLiteral("<no group %1>").arg(group)};
        for (const SidebarRow* row : box->findChildren<SidebarRow*>())
            titles << row->text();
        return titles;
    }

    // Gives null for a section without a row, which several tests expect. The result is looked up
    // anew after a role change and not kept, since the administration row comes and goes with the
    // role.
    static SidebarRow* row(const RootView& root, AppSection section)
    {
        for (SidebarRow* candidate : root.rows()) {
            if (candidate->section() == section)
                return candidate;
        }
        return nullptr;
    }

    // Scrolls the row into view, as the user would, and clicks it.
    static void click(const RootView& root, AppSection section)
    {
        SidebarRow* target = row(root, section);
        // ASSERT_NE returns from this helper only. The calling test goes on, so its next check of
        // the selection or the screen still runs after a missing row.
        ASSERT_NE(target, nullptr);
        qobject_cast<QScrollArea*>(root.sidebar())->ensureWidgetVisible(target);
        QTest::mouseClick(target, Qt::LeftButton);
    }

    // The screen's name and argument are read from dynamic properties, so a placeholder can be
    // identified in the same way as a finished screen. A property that was not set reads as an
    // empty string, so an expected argument of "" also matches a screen that has none.
    static QString shownScreen(const RootView& root) { return root.currentScreen()->property("screen").toString(); }
    static QString shownArgument(const RootView& root) { return root.currentScreen()->property("argument").toString(); }
    // The notice of a screen not built yet; the dashboard's and the account page's stand-ins hold it
    // above the community's card and photo editor.
    static const EmptyState* notice(const RootView& root)
    {
        if (const auto* placeholder = qobject_cast<EmptyState*>(root.currentScreen()))
            return placeholder;
        return root.currentScreen()->findChild<EmptyState*>(QStringLiteral("placeholder"));
    }

    // The environment holds a plain pointer to the fixture's keychain and does not own it; the
    // keychain has to live at least as long as the account built from it.
    static CloudAccount::Environment withoutKeychain(CredentialStore* keychain)
    {
        CloudAccount::Environment environment;
        environment.credentials = keychain;
        return environment;
    }

    // The order matters: members are built from top to bottom and destroyed in reverse. The
    // temporary home exists before the account is created, and the account goes before the
    // keychain it points to and the folder that holds its store.
    test::TemporaryHome home;
    QTemporaryDir storeDir;
    test::EmptyKeychain keychain;
    CloudAccount account{withoutKeychain(&keychain)};
};

} // namespace

TEST(AppSectionTest, TwentyThreeSectionsWithDistinctTitlesThatMapBack)
{
    applyApplicationLook(*qApp);
    // ASSERT and not EXPECT: front() and back() below need a list that is not empty.
    ASSERT_EQ(allSections().size(), 23u);
    EXPECT_EQ(allSections().front(), AppSection::contracts);
    EXPECT_EQ(allSections().back(), AppSection::settings);
    QSet<QString> titles;
    for (const AppSection section : allSections()) {
        SCOPED_TRACE(title(section).toStdString());
        // Each title goes into a set, so two sections with the same title would leave fewer than
        // 23 entries at the end. The reverse lookup on the next line would fail as well for one of
        // the two.
        titles.insert(title(section));
        EXPECT_EQ(sectionFromTitle(title(section)), section);
        EXPECT_FALSE(Symbols::icon(icon(section)).isNull()) << icon(section).toStdString() << " has no theme icon";
    }
    EXPECT_EQ(titles.size(), 23);
    EXPECT_EQ(title(AppSection::xDiscovery), QStringLiteral("X · запросы"));
    EXPECT_EQ(icon(AppSection::administration), QStringLiteral("person.2.badge.key.fill"));
    // The reverse lookup is exact: a lower-case first letter, a trailing space, an empty text and
    // an English name all give no section.
    for (const char* other : {"главная", "Главная ", "", "Account"})
        EXPECT_EQ(sectionFromTitle(QString::fromUtf8(other)), std::nullopt) << other;
}

TEST_F(RootViewTest, SidebarHasFiveGroupsInOrderUnderTheHeader)
{
    const auto root = signedIn(QStringLiteral("user"));
    const QStringList header = [&] {
        QStringList texts;
        // findChildren returns the labels in the order of the widget tree, so the comparison
        // checks their order as well as their texts.
        for (const QLabel* label : root->sidebar()->findChild<QWidget*>(QStringLiteral("sidebarHeader"))->findChildren<QLabel*>())
            texts << label->text();
        return texts;
    }();
    EXPECT_EQ(header, (QStringList{QStringLiteral("VELMORA"), QStringLiteral("CREATOR WORKSPACE")}));

    QStringList groupTitles;
    for (const QLabel* label : root->sidebar()->findChildren<QLabel*>(QStringLiteral("groupTitle")))
        groupTitles << label->text();
    EXPECT_EQ(groupTitles, (QStringList{QStringLiteral("РАБОТА"), QStringLiteral("МУЗЫКА"), QStringLiteral("ПРОДАЖИ"),
                                        QStringLiteral("ВМЕСТЕ"), QStringLiteral("АККАУНТ")}));
    EXPECT_EQ(groupRows(*root, QStringLiteral("Работа")),
              (QStringList{QStringLiteral("Главная"), QStringLiteral("Аналитика"), QStringLiteral("Календарь и задачи"),
                           QStringLiteral("Артисты"), QStringLiteral("Продюсеры")}));
    EXPECT_EQ(groupRows(*root, QStringLiteral("Музыка")),
              (QStringList{QStringLiteral("База битов"), QStringLiteral("Лупы"), QStringLiteral("Драм-киты"),
                           QStringLiteral("Проекты"), QStringLiteral("Кредиты"), QStringLiteral("Файлы")}));
    EXPECT_EQ(groupRows(*root, QStringLiteral("Продажи")),
              (QStringList{QStringLiteral("Продажи"), QStringLiteral("Договоры"), QStringLiteral("Лицензии")}));
    // The fifth group, "Аккаунт", is left to the next test because its rows depend on the role.
    EXPECT_EQ(groupRows(*root, QStringLiteral("Вместе")),
              (QStringList{QStringLiteral("Сообщество"), QStringLiteral("Творческая сессия"), QStringLiteral("Лидогенератор"),
                           QStringLiteral("X · запросы")}));
    // Calendar and the API settings have screens but no row.
    EXPECT_EQ(row(*root, AppSection::calendar), nullptr);
    EXPECT_EQ(row(*root, AppSection::apiSettings), nullptr);
}

TEST_F(RootViewTest, AdministrationRowOnlyForOwnerAndAdminExactly)
{
    struct Case {
        const char* role;
        bool administrator;
    };
    // The role is compared letter for letter: a different case ("Admin", "OWNER"), a trailing
    // space ("admin ") and an empty role all count as an ordinary user.
    const Case cases[] = {{"admin", true}, {"owner", true}, {"Admin", false}, {"OWNER", false},
                          {"user", false}, {"admin ", false}, {"", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.role);
        // The view of the previous case is destroyed at the end of its iteration, so no older view
        // is listening when the account changes to the next role.
        const auto root = signedIn(QString::fromUtf8(c.role));
        QStringList expected{QStringLiteral("Настройки"), QStringLiteral("Аккаунт")};
        if (c.administrator)
            expected << QStringLiteral("Администрирование");
        EXPECT_EQ(groupRows(*root, QStringLiteral("Аккаунт")), expected);
        // Were it selected, the section shows the console only to an administrator.
        root->setSelection(AppSection::administration);
        EXPECT_EQ(shownScreen(*root), c.administrator ? QStringLiteral("AdministrationView") : QStringLiteral("AccountPageView"));
    }
}

TEST_F(RootViewTest, LosingTheRoleDropsTheRowAndTurnsTheConsoleIntoTheAccountPage)
{
    const auto root = signedIn(QStringLiteral("owner"));
    click(*root, AppSection::administration);
    EXPECT_EQ(root->selection(), AppSection::administration);
    EXPECT_EQ(shownScreen(*root), QStringLiteral("AdministrationView"));

    // Replaces the user alone; the store and the view stay. The open view has to react by itself.
    CloudAccountTestProbe::setUser(account, QStringLiteral("user"));
    EXPECT_EQ(row(*root, AppSection::administration), nullptr);
    // The selection is kept while the screen behind it changes. That is what lets the console
    // return below, with its row already selected, as soon as the role is an administrator's
    // again.
    EXPECT_EQ(root->selection(), AppSection::administration);
    EXPECT_EQ(shownScreen(*root), QStringLiteral("AccountPageView"));
    EXPECT_NE(qobject_cast<AccountPageView*>(root->currentScreen()), nullptr);

    CloudAccountTestProbe::setUser(account, QStringLiteral("admin"));
    EXPECT_NE(row(*root, AppSection::administration), nullptr);
    EXPECT_TRUE(row(*root, AppSection::administration)->isSelected());
    EXPECT_EQ(shownScreen(*root), QStringLiteral("AdministrationView"));
}

TEST_F(RootViewTest, RowsLeadToTheirScreens)
{
    // A section is identified by screen and argument together: contracts, focus, community and
    // leads share CreatorStudioView, and artists and producers share ContactsView, so the screen's
    // name alone would not tell a wrong route from a right one.
    struct Case {
        AppSection section;
        const char* screen;
        const char* argument;
    };
    const Case cases[] = {
        {AppSection::contracts, "CreatorStudioView", "contracts"},
        {AppSection::focus, "CreatorStudioView", "focus"},
        {AppSection::community, "CreatorStudioView", "news"},
        {AppSection::leadGenerator, "CreatorStudioView", "leads"},
        {AppSection::artists, "ContactsView", "artist"},
        {AppSection::producers, "ContactsView", "producer"},
        {AppSection::xDiscovery, "XDiscoveryView", ""},
        {AppSection::loops, "LoopsView", ""},
        {AppSection::projects, "ProjectsView", ""},
        {AppSection::credits, "CreditsView", ""},
        {AppSection::files, "LibraryFilesView", ""},
        {AppSection::licenses, "LicenseTemplatesView", ""},
        {AppSection::account, "AccountPageView", ""},
        {AppSection::settings, "SettingsView", ""},
    };
    const auto root = signedIn(QStringLiteral("user"));
    root->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(root.get()));
    for (const Case& c : cases) {
        SCOPED_TRACE(title(c.section).toStdString());
        click(*root, c.section);
        EXPECT_EQ(root->selection(), c.section);
        // Both properties are checked before the test asks whether the screen is built, so a
        // placeholder has to carry the same screen name and argument as the real screen would.
        EXPECT_EQ(shownScreen(*root), QString::fromLatin1(c.screen));
        EXPECT_EQ(shownArgument(*root), QString::fromLatin1(c.argument));
        // The studio's web view composes through GL, which Qt's screenless platform never does: its
        // sections say so there, whether or not the studio is built.
        const bool studio = QString::fromLatin1(c.screen) == QLatin1String("CreatorStudioView")
            && QGuiApplication::platformName() == QLatin1String("offscreen");
        // Until the screen exists, a plain notice names the section.
        if (!studio && screenFactory(QString::fromLatin1(c.screen))) {
            EXPECT_EQ(qobject_cast<EmptyState*>(root->currentScreen()), nullptr);
            continue;
        }
        const auto* placeholder = qobject_cast<EmptyState*>(root->currentScreen());
        ASSERT_NE(placeholder, nullptr);
        EXPECT_EQ(placeholder->title(), title(c.section));
        EXPECT_EQ(placeholder->message(), studio ? QStringLiteral("Студию нельзя показать на этом экране: ей нужна графика OpenGL, а здесь она недоступна.")
                                                 : QStringLiteral("Этот раздел пока недоступен."));
        // The placeholder offers nothing to press.
        EXPECT_EQ(placeholder->actionButton(), nullptr);
    }
    // The sections without a row route too.
    EXPECT_EQ(RootView::destination(AppSection::calendar, false).screen, QStringLiteral("TasksView"));
    EXPECT_EQ(RootView::destination(AppSection::apiSettings, false).screen, QStringLiteral("LeadGeneratorView"));
}

TEST_F(RootViewTest, TheLeadGeneratorOpensBySelectionWithoutARow)
{
    const auto root = signedIn(QStringLiteral("user"));
    EXPECT_EQ(row(*root, AppSection::apiSettings), nullptr);
    // With no row to click, the selection is the way in; the cast below also proves that the real
    // view is shown and not a placeholder that bears its name.
    root->setSelection(AppSection::apiSettings);
    EXPECT_EQ(shownScreen(*root), QStringLiteral("LeadGeneratorView"));
    EXPECT_NE(qobject_cast<LeadGeneratorView*>(root->currentScreen()), nullptr);
}

TEST_F(RootViewTest, PlayerDockOnlyUnderBeatsLoopsAndDrumKits)
{
    const auto root = signedIn(QStringLiteral("user"));
    // isVisible is false for any child of a hidden window, so without show() the checks for a
    // hidden dock would pass whatever the code did.
    root->show();
    EXPECT_FALSE(root->playerDockSlot()->isVisible());
    for (const AppSection section : allSections()) {
        SCOPED_TRACE(title(section).toStdString());
        root->setSelection(section);
        // Three sections have the dock and the other twenty do not. The widget and the static
        // route are compared with the same value, so the two cannot drift apart unnoticed.
        const bool music = section == AppSection::beats || section == AppSection::loops || section == AppSection::drumKits;
        EXPECT_EQ(root->playerDockSlot()->isVisible(), music);
        EXPECT_EQ(RootView::destination(section, true).withPlayerDock, music);
    }
    // The dock sits below the screen.
    root->setSelection(AppSection::loops);
    // Lets the layout place the dock that has just appeared before its position is read.
    QCoreApplication::processEvents();
    // QRect::bottom() is top + height - 1, so a screen from 0 with height 600 ends at 599 and a
    // dock right under it starts at 600. Both rectangles are in parent coordinates, so the
    // comparison is meaningful while the two share a parent.
    EXPECT_GE(root->playerDockSlot()->geometry().top(), root->currentScreen()->geometry().bottom());
}

TEST_F(RootViewTest, DashboardStartsSelectedAndDrawnWhiteOnInk)
{
    const auto root = signedIn(QStringLiteral("user"));
    root->resize(1280, 800);
    root->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(root.get()));
    EXPECT_EQ(root->selection(), AppSection::dashboard);
    EXPECT_EQ(shownScreen(*root), QStringLiteral("DashboardView"));
    // Checks the rows in both directions: the dashboard's is selected and no other is.
    for (const SidebarRow* candidate : root->rows())
        EXPECT_EQ(candidate->isSelected(), candidate->section() == AppSection::dashboard) << candidate->text().toStdString();

    SidebarRow* dashboard = row(*root, AppSection::dashboard);
    const QImage selected = dashboard->grab().toImage();
    // Sampled near the right end at half height, away from the title's start, so that the pixel
    // shows the row's background.
    const QColor background = selected.pixelColor(selected.width() - 20, selected.height() / 2);
    // The red and blue differences are added and may reach 5: off by 2 and 3 passes, off by 3 and
    // 3 fails. That leaves room for rounding in the drawing.
    EXPECT_LT(std::abs(background.red() - DS::ink().red()) + std::abs(background.blue() - DS::ink().blue()), 6);
    bool whiteText = false;
    // Walks along the middle line from x = 40 to half the width and stops at the first light
    // pixel. One is enough: the background was just found to be ink, so a lightness above 200 has
    // to come from something drawn on it.
    for (int x = 40; x < selected.width() / 2 && !whiteText; ++x)
        whiteText = selected.pixelColor(x, selected.height() / 2).lightness() > 200;
    EXPECT_TRUE(whiteText);
    // An unselected row has no ink behind it: the sidebar's canvas shows.
    const QImage plain = row(*root, AppSection::analytics)->grab().toImage();
    EXPECT_EQ(plain.pixelColor(plain.width() - 20, plain.height() / 2).rgb(), DS::canvas().rgb());
}

TEST_F(RootViewTest, SelectionAnimatesUnlessMotionIsReduced)
{
    const auto root = signedIn(QStringLiteral("user"));
    root->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(root.get()));
    // With motion reduced, both highlights have to be at their end values when the click returns,
    // with no turn of the event loop in between.
    Motion::setReduceMotionOverride(true);
    click(*root, AppSection::sales);
    EXPECT_EQ(row(*root, AppSection::sales)->highlight(), 1.0);
    EXPECT_EQ(row(*root, AppSection::dashboard)->highlight(), 0.0);

    Motion::setReduceMotionOverride(false);
    click(*root, AppSection::beats);
    // Read right after the click, before the event loop can run the animation to its end. A
    // highlight that jumped to 1.0 would fail here.
    EXPECT_LT(row(*root, AppSection::beats)->highlight(), 1.0);
    // The screen itself changes at once; the highlight follows within 0.18 s.
    EXPECT_EQ(shownScreen(*root), QStringLiteral("BeatLibraryView"));
    // qWaitFor runs the event loop, which the animation needs to advance. The comparison with 1.0
    // is exact, so the animation has to land on its end value and not just near it; the row left
    // behind has to be at exactly 0.0 by then.
    EXPECT_TRUE(QTest::qWaitFor([&] { return row(*root, AppSection::beats)->highlight() == 1.0; }, 1000));
    EXPECT_EQ(row(*root, AppSection::sales)->highlight(), 0.0);
}

TEST_F(RootViewTest, WindowAndSidebarKeepTheirSizes)
{
    QMainWindow window;
    // release() hands the view over, because QMainWindow takes ownership of its central widget.
    // Keeping the unique_ptr as well would delete the view twice.
    window.setCentralWidget(signedIn(QStringLiteral("user")).release());
    auto* root = qobject_cast<RootView*>(window.centralWidget());
    // Deliberately smaller than the minimum: 600 x 400 is asked for, and the window still has to
    // come out at 1080 x 680 or more.
    window.resize(600, 400);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_GE(window.width(), 1080);
    EXPECT_GE(window.height(), 680);
    EXPECT_EQ(root->sidebar()->width(), 260);
    EXPECT_EQ(root->locale().name(), QStringLiteral("ru_RU"));

    auto* splitter = root->findChild<QSplitter*>();
    // One width below the range, one inside it and one above: 100 has to be raised to at least
    // 245, and 900 cut to at most 290. The window is resized after the splitter is set, so the
    // limits have to survive a new layout too.
    for (const int wanted : {100, 270, 900}) {
        SCOPED_TRACE(wanted);
        splitter->setSizes({wanted, 2000 - wanted});
        window.resize(2000, 900);
        QCoreApplication::processEvents();
        EXPECT_GE(root->sidebar()->width(), 245);
        EXPECT_LE(root->sidebar()->width(), 290);
    }
}

TEST_F(RootViewTest, TheSidebarScrollsOnItsCanvasWithoutAGreyStrip)
{
    QMainWindow window;
    // The administrator's sidebar has one row more than a user's, which helps the list outgrow a
    // window 700 high and so brings up the scroll bar this test needs.
    window.setCentralWidget(signedIn(QStringLiteral("admin")).release());
    auto* root = qobject_cast<RootView*>(window.centralWidget());
    window.resize(1280, 700);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QCoreApplication::processEvents();
    auto* scroll = qobject_cast<QScrollArea*>(root->sidebar());
    QScrollBar* bar = scroll->verticalScrollBar();
    ASSERT_TRUE(bar->isVisible()) << "the rows are taller than the window";
    EXPECT_LE(bar->width(), 8) << "a slim handle, not a strip";

    // Down the middle of the bar: the canvas, and the handle as one run of another colour.
    const QImage picture = bar->grab().toImage();
    // One column of pixels is enough, since the handle and the track both cross the middle of the
    // bar.
    const int column = picture.width() / 2;
    int canvas = 0;
    int runs = 0;
    bool inRun = false;
    for (int y = 0; y < picture.height(); ++y) {
        // The comparison is exact, so a blended pixel at the handle's edge counts as part of the
        // handle.
        const bool onCanvas = picture.pixelColor(column, y).rgb() == DS::canvas().rgb();
        canvas += onCanvas ? 1 : 0;
        // A run is counted on the step from canvas to another colour. Canvas, handle, canvas gives
        // 1; a further grey piece, such as an arrow button or a border at one end, would give 2.
        runs += !onCanvas && !inRun ? 1 : 0;
        inRun = !onCanvas;
    }
    EXPECT_EQ(runs, 1) << "only the handle stands out";
    // Needed beside the count of runs: a bar that is grey from top to bottom is also a single run.
    // With a picture 600 high, more than 120 pixels have to be canvas.
    EXPECT_GT(canvas, picture.height() / 5) << "the track is the canvas";
}

TEST_F(RootViewTest, GateShowsTheWorkbenchOnlyForAUserWithAReadyStore)
{
    // The gate is built before anyone signs in and is kept for the whole test, so each change
    // below has to reach it through the account.
    CloudGateView gate(account);
    EXPECT_EQ(gate.rootView(), nullptr);

    CloudAccountTestProbe::setUser(account, QStringLiteral("user"));
    EXPECT_EQ(gate.rootView(), nullptr) << "the account's store is not open yet";
    CloudAccountTestProbe::signIn(account, QStringLiteral("user"), test::accountStore(storeDir));
    ASSERT_NE(gate.rootView(), nullptr);
    // Moves away from the default section, so that a workbench kept from before can be told from a
    // new one: the old one would still say sales, a new one starts at the dashboard.
    gate.rootView()->setSelection(AppSection::sales);

    // The user and the store are still in place here; preparing alone has to take the workbench
    // away.
    CloudAccountTestProbe::setPreparing(account, true);
    EXPECT_EQ(gate.rootView(), nullptr);
    CloudAccountTestProbe::setPreparing(account, false);
    ASSERT_NE(gate.rootView(), nullptr);
    EXPECT_EQ(gate.rootView()->selection(), AppSection::dashboard) << "a fresh workbench after the store is ready again";

    CloudAccountTestProbe::signOut(account);
    EXPECT_EQ(gate.rootView(), nullptr);
    // The gate itself is never shown, so isVisible would be false for every child. isVisibleTo
    // asks whether the view would be visible if the gate were.
    EXPECT_TRUE(gate.findChild<QWidget*>(QStringLiteral("signInView"))->isVisibleTo(&gate));
}

TEST_F(RootViewTest, ScreenshotOfTheSignedInMainWindowShowsReadableRussianTitles)
{
    CloudAccountTestProbe::signIn(account, QStringLiteral("admin"), test::accountStore(storeDir));
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("VELMORA CRM"));
    auto* gate = new CloudGateView(account);
    window.setCentralWidget(gate);
    const QString path = test::saveScreenshot(window, QStringLiteral("main-window-signed-in"));
    ASSERT_FALSE(path.isEmpty());
    const QImage shot(path);
    // The picture is in device pixels: at a ratio of 2 it has to be 2560 x 1600.
    EXPECT_EQ(shot.size(), QSize(1280, 800) * window.devicePixelRatioF());
    // Every title's letters exist in the font the rows draw with: no empty boxes.
    for (const SidebarRow* candidate : gate->rootView()->rows()) {
        // The font is named here a second time, so a change of the rows' font or weight has to be
        // repeated on this line for the check to keep its meaning.
        const QFontMetrics metrics(DS::font(14, QFont::Medium));
        for (const QChar letter : candidate->text())
            EXPECT_TRUE(metrics.inFont(letter)) << candidate->text().toStdString();
    }
    // The sidebar is drawn on the canvas colour at the left of the picture.
    EXPECT_EQ(shot.pixelColor(5, shot.height() - 5).rgb(), DS::canvas().rgb());
}

// A conflict pauses the sync; the main window says so under its sidebar, whatever section is shown,
// and leads to the Settings section that resolves it.
TEST_F(RootViewTest, ASyncConflictIsSaidUnderTheSidebarAndLeadsToSettings)
{
    auto root = signedIn(QStringLiteral("user"));
    root->resize(1280, 800);
    root->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(root.get()));
    ASSERT_NE(root->conflictNotice(), nullptr);
    EXPECT_FALSE(root->conflictNotice()->isVisibleTo(root.get()));

    // Set before the conflict, so that the notice has to appear over a section that has nothing to
    // do with syncing.
    root->setSelection(AppSection::beats);
    CloudAccountTestProbe::setConflict(account, true);
    EXPECT_TRUE(root->conflictNotice()->isVisibleTo(root.get()));
    EXPECT_EQ(root->conflictNotice()->findChild<QLabel*>(QStringLiteral("syncConflictTitle"))->text(),
              QStringLiteral("Синхронизация на паузе"));
    // In view without scrolling: the footer lies under the sections' scroll area.
    const QRect inWindow(root->conflictNotice()->mapTo(root.get(), QPoint(0, 0)), root->conflictNotice()->size());
    EXPECT_TRUE(root->rect().contains(inWindow));
    // Takes the same picture under a Russian and a C default locale. The default is shared by the
    // whole process, so it is set to ru_RU after the loop and does not stay at C for what follows.
    for (const QLocale& locale : { QLocale(QStringLiteral("ru_RU")), QLocale::c() }) {
        QLocale::setDefault(locale);
        const QString name = QStringLiteral("main-window-sync-conflict-") + (locale == QLocale::c() ? "C" : "ru_RU");
        EXPECT_FALSE(test::saveScreenshot(*root, name).isEmpty());
    }
    QLocale::setDefault(QLocale(QStringLiteral("ru_RU")));

    // Which side changed decides what is said: another device, or the account going back behind
    // the agreed copy, where no device is to blame.
    const QLabel* text = root->conflictNotice()->findChild<QLabel*>(QStringLiteral("syncConflictText"));
    EXPECT_TRUE(text->text().startsWith(QStringLiteral("Данные изменились и на этом устройстве, и в аккаунте.")));
    // The conflict is already on, and what changes is the reason behind it. The text has to follow
    // although the notice was visible before and stays so.
    CloudAccountTestProbe::setConflict(account, true, true);
    EXPECT_TRUE(text->text().startsWith(QStringLiteral("Данные в аккаунте старее последней синхронизации.")))
        << text->text().toStdString();
    EXPECT_FALSE(test::seenRect(*text, *root).isEmpty());
    // Leaves out the third argument, which puts the reason back to false; the first wording has to
    // return.
    CloudAccountTestProbe::setConflict(account, true);
    EXPECT_TRUE(text->text().startsWith(QStringLiteral("Данные изменились")));

    // Clicked while the beats section is open, so the change to Settings can come only from the
    // button.
    QTest::mouseClick(root->conflictNotice()->openButton(), Qt::LeftButton);
    EXPECT_EQ(root->selection(), AppSection::settings);
    EXPECT_EQ(root->currentScreen()->property("screen").toString(), QStringLiteral("SettingsView"));

    // Ending the conflict hides the notice; opening Settings did not have to.
    CloudAccountTestProbe::setConflict(account, false);
    EXPECT_FALSE(root->conflictNotice()->isVisibleTo(root.get()));
}

// What stops the sync, and where a pass moved the rows it replaced, is said where the conflict is:
// under the sidebar, in the Parts' own words. A failure goes once a pass succeeds; a kept copy
// stays until the user has seen it ("Понятно"), since the next pass's message would hide it in
// half a minute. The conflict comes first.
TEST_F(RootViewTest, ThePassesFailureAndAKeptCopyAreSaidUnderTheSidebar)
{
    auto root = signedIn(QStringLiteral("user"));
    // The smallest window leaves the least room for the text, so a message that is whole here is
    // the hard case.
    root->resize(RootView::minimumWindowWidth, RootView::minimumWindowHeight);
    root->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(root.get()));
    SyncConflictNotice* notice = root->conflictNotice();
    const auto title = [&] { return notice->findChild<QLabel*>(QStringLiteral("syncConflictTitle"))->text(); };
    // Looked up once and used to the end of the test, so the notice has to change the text of this
    // label and not replace the label.
    const QLabel* text = notice->findChild<QLabel*>(QStringLiteral("syncConflictText"));
    // Every line of a label lies inside the card, none cut at its edge, once the layouts have
    // taken the new text in.
    const auto whole = [&](const QLabel& label) {
        // Delivers just the layout requests, to all widgets. A layout that is redone can post a
        // request to its parent, so one pass may not reach the outer card; three let the change
        // travel up.
        for (int pass = 0; pass < 3; ++pass)
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        // Measures the wrapped text at the label's real width with practically unlimited height. A
        // label 200 x 32 whose text wraps to three lines of 16 needs 48 and fails on height; one
        // long word wider than 200 fails on width, since it cannot be wrapped.
        const QRect needed = label.fontMetrics().boundingRect(QRect(0, 0, label.width(), 100000), Qt::TextWordWrap, label.text());
        const QRect placed(label.mapTo(notice, QPoint(0, 0)), label.size());
        return needed.width() <= label.width() && needed.height() <= label.height() && notice->rect().contains(placed);
    };
    EXPECT_FALSE(notice->isVisibleTo(root.get()));

    const QString tooLarge = QStringLiteral("Контакты, задачи и кредиты занимают больше 48 МБ: синхронизация невозможна");
    const struct {
        const char* what;
        QString message;
    } failures[] = {
        { "a workspace larger than the server takes", tooLarge },
        { "a server that cannot be reached", QStringLiteral("Сервер недоступен: ошибка сети") },
        { "a refusal", QStringLiteral("Сервер недоступен (500)") },
    };
    for (const auto& failure : failures) {
        SCOPED_TRACE(failure.what);
        CloudAccountTestProbe::failSync(account, failure.message);
        ASSERT_TRUE(notice->isVisibleTo(root.get()));
        EXPECT_EQ(title(), QStringLiteral("Нет синхронизации"));
        EXPECT_EQ(text->text(), failure.message);
        // A failure offers neither button: there is no choice to make and nothing to confirm, and
        // the notice goes when a pass succeeds.
        EXPECT_FALSE(notice->openButton()->isVisibleTo(root.get()));
        EXPECT_FALSE(notice->seenButton()->isVisibleTo(root.get()));
        EXPECT_FALSE(test::seenRect(*text, *root).isEmpty()) << "in view at the window's smallest";
        EXPECT_TRUE(whole(*notice->findChild<QLabel*>(QStringLiteral("syncConflictTitle"))));
        EXPECT_TRUE(whole(*text));
    }
    // The loop ended with the shortest message, so the longest is set again for the picture.
    CloudAccountTestProbe::failSync(account, tooLarge);
    EXPECT_FALSE(test::saveScreenshot(*root, QStringLiteral("main-window-sync-failed")).isEmpty());

    // The conflict is said before a failure; the failure comes back while it lasts.
    CloudAccountTestProbe::setConflict(account, true);
    EXPECT_EQ(title(), QStringLiteral("Синхронизация на паузе"));
    EXPECT_TRUE(notice->openButton()->isVisibleTo(root.get()));
    CloudAccountTestProbe::setConflict(account, false);
    EXPECT_EQ(title(), QStringLiteral("Нет синхронизации"));

    CloudAccountTestProbe::succeedSync(account, QStringLiteral("Синхронизировано · 14:05"));
    EXPECT_FALSE(notice->isVisibleTo(root.get())) << "a pass that succeeds ends it";

    const QString kept = QStringLiteral("Синхронизировано. Прежняя копия: Conflict-1700000000.json");
    // The store's folder is passed because the notice shows it on a line of its own below the
    // message, written with the platform's separators.
    CloudAccountTestProbe::keepCopy(account, storeDir.path(), kept);
    ASSERT_TRUE(notice->isVisibleTo(root.get()));
    EXPECT_EQ(title(), QStringLiteral("Данные заменены копией из аккаунта"));
    EXPECT_EQ(text->text(), kept + QStringLiteral("\nПапка: ") + QDir::toNativeSeparators(storeDir.path()));
    EXPECT_FALSE(test::seenRect(*text, *root).isEmpty());
    EXPECT_TRUE(whole(*notice->findChild<QLabel*>(QStringLiteral("syncConflictTitle"))));
    EXPECT_TRUE(whole(*text));
    root->showMaximized();
    // Gives the window system time to apply the larger size before the picture is taken.
    QTest::qWait(50);
    EXPECT_FALSE(test::saveScreenshot(*root, QStringLiteral("main-window-sync-kept-copy")).isEmpty());
    // A success message is what removed the failure above; here the same call must not remove the
    // kept copy.
    CloudAccountTestProbe::succeedSync(account, QStringLiteral("Синхронизировано · 14:06"));
    EXPECT_TRUE(notice->isVisibleTo(root.get())) << "the next pass does not hide where the rows went";
    // The click has to clear the account's record as well as hide the card, which the last check
    // reads from the account.
    QTest::mouseClick(notice->seenButton(), Qt::LeftButton);
    EXPECT_FALSE(notice->isVisibleTo(root.get()));
    EXPECT_TRUE(account.keptCopy().isEmpty());
}

// A save the account's store refuses is said above the section's screen with the store's reason,
// while the edit stays in memory; the save is tried again with no new edit, and once one reaches the
// file the notice goes.
TEST_F(RootViewTest, ASaveTheStoreRefusesIsShownUntilOneSucceeds)
{
    const struct Case {
        const char* name;
        // Starts the refusal and returns an object that keeps it going; the refusal ends when the
        // object is destroyed. shared_ptr<void> lets the two cases return different types and
        // still run the right destructor.
        std::function<std::shared_ptr<void>(const QString& store)> refuse;
        QString reason;
    } cases[] = {
        { "full disk", [](const QString&) { return std::make_shared<test::DiskFault>(test::DiskFault::Mode::fullDisk); },
          QStringLiteral("Нет места на диске: не удалось записать ") },
        // Another program (a second copy of this one) in the middle of its own write.
        { "file held by another program",
          [](const QString& store) {
              auto writer = std::make_shared<SQLite::Database>(store.toStdString(), SQLite::OPEN_READWRITE);
              // In SQLite, BEGIN IMMEDIATE takes the write lock at once, before anything is
              // written, so the store's own save finds the file busy. Destroying the connection
              // rolls the empty transaction back and frees the lock.
              writer->exec("BEGIN IMMEDIATE");
              return writer;
          },
          QStringLiteral("занят другой программой") },
    };
    auto root = signedIn(QStringLiteral("user"));
    root->resize(RootView::minimumWindowWidth, RootView::minimumWindowHeight);
    root->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(root.get()));
    root->setSelection(AppSection::artists);
    ModelContext& context = account.container()->mainContext();
    // Short delays for the first autosave and for the retry, so that both the refusal and the
    // recovery come quickly. The test never calls save() itself.
    context.setAutosaveDelay(10);
    context.setAutosaveRetryDelay(50);
    // One notice object serves both cases, so it has to be able to appear, go and appear again
    // with another reason.
    SaveFailureNotice* notice = root->saveFailureNotice();
    ASSERT_NE(notice, nullptr);
    EXPECT_FALSE(notice->isVisibleTo(root.get()));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    // Hidden, it takes no room: the screen begins at the top of the detail.
    EXPECT_EQ(root->currentScreen()->mapTo(root.get(), QPoint(0, 0)).y(), 0);

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The name carries the case, so the count below finds this case's contact and not the one
        // saved before it.
        const QString name = QStringLiteral("Контакт: ") + QString::fromUtf8(c.name);
        {
            // Has to be in place before the insert: the autosave could otherwise reach the file
            // first, and no notice would come.
            const std::shared_ptr<void> refusal = c.refuse(account.container()->path());
            context.insert(Contact::create(name, ContactKind::Artist, {}, {}, LeadStatus::New));
            ASSERT_TRUE(QTest::qWaitFor([&] { return notice->isVisibleTo(root.get()); }, 30000)) << "no notice";
            EXPECT_TRUE(notice->reason().startsWith(QStringLiteral("Не удалось сохранить данные. "))) << notice->reason().toStdString();
            EXPECT_TRUE(notice->reason().contains(c.reason)) << notice->reason().toStdString();
            const auto* reason = notice->findChild<ClampedText*>(QStringLiteral("saveFailureReason"));
            ASSERT_NE(reason, nullptr);
            EXPECT_EQ(reason->text(), notice->reason());
            // Delivers the layout requests that the appearing notice has posted; before that its
            // geometry and the screen's are still the old ones.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            // In view, whole, above the screen, which moved down for it.
            const QRect inRoot(notice->mapTo(root.get(), QPoint(0, 0)), notice->size());
            EXPECT_FALSE(inRoot.isEmpty());
            EXPECT_TRUE(root->rect().contains(inRoot)) << inRoot.x() << "," << inRoot.y() << " " << inRoot.width() << "x" << inRoot.height();
            EXPECT_GT(reason->height(), 0);
            EXPECT_FALSE(reason->lines(reason->width()).isEmpty());
            EXPECT_GE(root->currentScreen()->mapTo(root.get(), QPoint(0, 0)).y(), inRoot.bottom());
            EXPECT_EQ(notice->findChild<QLabel*>(QStringLiteral("saveFailureTitle"))->text(), QStringLiteral("Изменения не сохранены"));
            // The edit is kept.
            EXPECT_TRUE(context.hasChanges());
            // The context counts the contact although it has not reached the file. Without this, a
            // store that dropped the refused edit could also end the notice.
            EXPECT_EQ(context.count<Contact>([&](const Contact& contact) { return contact.name() == name; }), 1);
            // c refers to an element of the array, so the pointer difference is its index: the
            // pictures end in 0 and 1.
            EXPECT_FALSE(test::saveScreenshot(*root, QStringLiteral("main-window-save-refused-") + QString::number(&c - cases)).isEmpty());
        }
        // The disk takes it again: no new edit, and the notice goes once the retry saved.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !notice->isVisibleTo(root.get()); }, 30000)) << "the notice stays";
        EXPECT_FALSE(context.hasChanges());
        EXPECT_EQ(notice->reason(), QString());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        EXPECT_EQ(root->currentScreen()->mapTo(root.get(), QPoint(0, 0)).y(), 0);
    }
    // On the file, as a second program would read it.
    ModelContainer reader(librarySchema(), account.container()->path());
    // One contact for each of the two cases: both retries reached the file, and neither stored its
    // contact twice.
    EXPECT_EQ(reader.mainContext().count<Contact>(), 2);
}

// A lead file whose import the program's end (or a crash) cut short after part of it was stored
// is told at the next start above the section's screen, with what landed; "Понятно" clears the
// store's note, and the start after that says nothing.
TEST_F(RootViewTest, TheStartAfterAnImportWasCutShortSaysWhichFileAndWhatLanded)
{
    CloudAccountTestProbe::signIn(account, QStringLiteral("user"), test::accountStore(storeDir));
    ModelContext& context = account.container()->mainContext();
    // Leaves the note an interrupted import would leave: the file's path, 924062 rows stored and
    // 1300000 in total. It is saved before the view is built, because the view is meant to find it
    // at its start.
    context.stageStoreValue(RecordBatches::unfinishedKey,
                            RecordBatches::Unfinished { QStringLiteral("/home/user/Загрузки/leads.csv"), 924062, 1300000 }.encoded());
    context.save();

    auto root = std::make_unique<RootView>(account);
    root->resize(RootView::minimumWindowWidth, RootView::minimumWindowHeight);
    root->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(root.get()));
    root->setSelection(AppSection::artists);
    // The first call lets the section change and the notice take effect; the second delivers the
    // layout requests that are still waiting, so the geometry below is final.
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    UnfinishedImportNotice* notice = root->unfinishedImportNotice();
    ASSERT_NE(notice, nullptr);
    ASSERT_TRUE(notice->isVisibleTo(root.get()));
    EXPECT_EQ(notice->findChild<QLabel*>(QStringLiteral("unfinishedImportTitle"))->text(), QStringLiteral("Импорт файла прерван"));
    // The text names just the file, which keeps it short, and the tooltip has the full path. The
    // numbers are the stored 924062 and 1300000, in that order.
    EXPECT_EQ(notice->text(), QStringLiteral("Программа закрылась до конца импорта файла «leads.csv». Добавлено: 924062 из 1300000. "
                                             "Импортируйте файл ещё раз: добавленные строки будут пропущены как дубликаты."));
    EXPECT_EQ(notice->toolTip(), QStringLiteral("/home/user/Загрузки/leads.csv"));
    const QRect inRoot(notice->mapTo(root.get(), QPoint(0, 0)), notice->size());
    EXPECT_FALSE(inRoot.isEmpty());
    EXPECT_TRUE(root->rect().contains(inRoot)) << inRoot.x() << "," << inRoot.y() << " " << inRoot.width() << "x" << inRoot.height();
    const QLabel* text = notice->findChild<QLabel*>(QStringLiteral("unfinishedImportText"));
    EXPECT_GT(text->height(), 0);
    EXPECT_GE(root->currentScreen()->mapTo(root.get(), QPoint(0, 0)).y(), inRoot.bottom())
        << inRoot.x() << "," << inRoot.y() << " " << inRoot.width() << "x" << inRoot.height();
    EXPECT_FALSE(test::saveScreenshot(*root, QStringLiteral("main-window-import-cut-short")).isEmpty());

    QTest::mouseClick(notice->dismissButton(), Qt::LeftButton);
    EXPECT_FALSE(notice->isVisibleTo(root.get()));
    // Clearing the note leaves no unsaved change behind, so it does not wait for a later save that
    // the program's end could prevent.
    EXPECT_FALSE(context.hasChanges());
    // Read from the container and not from the context. A value that is gone is replaced with an
    // empty array, so the check accepts a removed note as well as one that no longer decodes.
    EXPECT_EQ(RecordBatches::Unfinished::decode(account.container()->storedValue(RecordBatches::unfinishedKey).value_or(QByteArray())),
              std::nullopt);
    // The first view is destroyed before the second is built, as at a real restart. The account
    // and its store stay, so the second view reads what the dismissal left there.
    root.reset();
    auto next = std::make_unique<RootView>(account);
    // The second view is never shown, so visibility is asked relative to it.
    EXPECT_FALSE(next->unfinishedImportNotice()->isVisibleTo(next.get()));
}

TEST_F(RootViewTest, ScreenshotOfTheSignedOutMainWindow)
{
    // The fixture's account has no user at this point, so the gate is pictured as it stands before
    // sign-in.
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("VELMORA CRM"));
    window.setCentralWidget(new CloudGateView(account));
    const QString path = test::saveScreenshot(window, QStringLiteral("main-window-signed-out"));
    // Checks that a picture was saved; its contents are not compared with anything.
    ASSERT_FALSE(path.isEmpty());
}
