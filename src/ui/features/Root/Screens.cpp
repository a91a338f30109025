#include "ui/features/Root/Screens.h"

#include "services/Cloud/CloudAccount.h"
#include "ui/features/Admin/AdministrationView.h"
#include "ui/features/CRM/ContactsView.h"
#include "ui/features/Community/CommunityStandIns.h"
#include "ui/features/Music/BeatLibraryView.h"
#include "ui/features/Music/DrumKitsView.h"
#include "ui/features/Shared/SettingsStandIn.h"

#include <QHash>

namespace zd::ui {

namespace {

// One block per feature area, so that areas built apart never touch the same lines.
QHash<QString, ScreenFactory> makeFactories()
{
    QHash<QString, ScreenFactory> factories;

    // Leads

    // CRM
    factories.insert(QStringLiteral("ContactsView"), [](const ScreenRequest& request) -> QWidget* {
        const ContactKind kind = request.argument == QLatin1String("producer") ? ContactKind::Producer : ContactKind::Artist;
        // The gate shows the root view only while the account's store is open; an empty page
        // covers the moment the store goes before the gate follows.
        QWidget* view = request.account.container() ? new ContactsView(request.account.container(), kind) : new QWidget();
        view->setProperty("screen", QStringLiteral("ContactsView"));
        view->setProperty("argument", request.argument);
        return view;
    });

    // Music
    factories.insert(QStringLiteral("BeatLibraryView"), [](const ScreenRequest& request) -> QWidget* {
        // The root view is only shown while the account's store is open.
        auto* view = new BeatLibraryView(request.account.container());
        view->setProperty("screen", QStringLiteral("BeatLibraryView"));
        return view;
    });
    factories.insert(QStringLiteral("DrumKitsView"), [](const ScreenRequest& request) -> QWidget* {
        CloudAccount* account = &request.account;
        auto* view = new DrumKitsView(request.account.container(), { [account] { return account->generation(); } });
        view->setProperty("screen", QStringLiteral("DrumKitsView"));
        return view;
    });

    // Planner and sales

    // Account and settings
    // Until the settings screen exists: its notice with the row of the CRM display settings.
    factories.insert(QStringLiteral("SettingsView"), [](const ScreenRequest&) { return makeSettingsStandIn(); });

    // Administration
    factories.insert(QStringLiteral("AdministrationView"),
                     [](const ScreenRequest& request) { return new AdministrationView(request.account); });

    // Community and studio
    // Stand-ins until the dashboard and the account page exist: their notice with the community
    // card, and with the photo editor, below it.
    factories.insert(QStringLiteral("DashboardView"), [](const ScreenRequest& request) {
        return makeDashboardStandIn(request.account);
    });
    factories.insert(QStringLiteral("AccountPageView"), [](const ScreenRequest& request) {
        return makeAccountPageStandIn(request.account);
    });

    return factories;
}

} // namespace

ScreenFactory screenFactory(const QString& screen)
{
    static const QHash<QString, ScreenFactory> factories = makeFactories();
    return factories.value(screen);
}

} // namespace zd::ui
