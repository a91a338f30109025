/*
 * Signs an account in with a chosen role, builds a root view over it and checks which screen
 * becomes current for a sidebar section. The user is set before the root view is built, so its
 * sidebar and first screen are made for someone already signed in. One test goes through real row
 * clicks, the other sets the selection directly, which needs no window on screen.
 */
#include "settings_screen_support.h"

#include "ui/features/Account/AccountPageView.h"
#include "ui/features/Root/RootView.h"
#include "ui/features/Root/SidebarRow.h"
#include "ui/features/Settings/AnalyticsView.h"
#include "ui/features/Settings/LibraryFilesView.h"
#include "ui/features/Settings/LicenseTemplatesView.h"
#include "ui/features/Settings/SettingsView.h"

using namespace zd;
using namespace zd::test;
using ui::AppSection;

namespace {

class SidebarScreensTest : public StoreScreenTest {
protected:
    void signIn(const QString& role)
    {
        CloudUser user;
        user.id = QStringLiteral("u-1");
        user.email = QStringLiteral("producer@example.com");
        user.name = QStringLiteral("Продюсер");
        user.role = role;
        CloudAccountTestProbe::setUser(account, user);
        CloudAccountTestProbe::setContainer(account, container);
    }

    static void clickRow(ui::RootView& root, AppSection section)
    {
        for (ui::SidebarRow* row : root.rows())
            if (row->section() == section) {
                click(row);
                return;
            }
        // This failure does not end the test: the caller goes on and compares the screen left over
        // from the row before, so a missing row can be reported a second time as a wrong class
        // name.
        ADD_FAILURE() << "no sidebar row for " << ui::title(section).toStdString();
    }

    CloudAccount account { CloudAccount::Environment {} };
};

} // namespace

TEST_F(SidebarScreensTest, TheAccountSectionsRowsOpenTheirScreens)
{
    signIn(QStringLiteral("user"));
    ui::RootView root(account);
    root.resize(1280, 800);
    root.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&root));
    // Names are matched exactly against the meta-object, namespace included, so a renamed screen
    // or a subclass fails here where a qobject_cast would let a subclass pass.
    const std::pair<AppSection, const char*> cases[] = {
        { AppSection::account, "zd::ui::AccountPageView" },
        { AppSection::settings, "zd::ui::SettingsView" },
        { AppSection::files, "zd::ui::LibraryFilesView" },
        { AppSection::licenses, "zd::ui::LicenseTemplatesView" },
        { AppSection::analytics, "zd::ui::AnalyticsView" },
    };
    for (const auto& [section, type] : cases) {
        clickRow(root, section);
        ASSERT_NE(root.currentScreen(), nullptr);
        EXPECT_STREQ(root.currentScreen()->metaObject()->className(), type) << ui::title(section).toStdString();
    }
}

// A user who does not administer finds the account page under "Администрирование" too.
TEST_F(SidebarScreensTest, AdministrationShowsTheAccountPageToOtherRoles)
{
    signIn(QStringLiteral("Admin"));
    ui::RootView root(account);
    root.setSelection(AppSection::administration);
    EXPECT_NE(qobject_cast<ui::AccountPageView*>(root.currentScreen()), nullptr);
}
