/*
 * Turns a destination's screen name into the widget that shows it. Each built-in screen has a
 * small function in one table, made at the first lookup; a second table takes the functions
 * registered at run time, and a lookup falls back to it when the first has no match. A builder
 * takes all it needs from the request: the account, an argument string and the root view. Builders
 * that need the account's store return null while there is none, so a caller must allow both for
 * an empty function and for a null widget. The widgets are built without a parent, so the caller
 * has to place or delete them.
 */
#include "ui/features/Root/Screens.h"

#include "services/Cloud/CloudAccount.h"
#include "ui/features/Account/AccountPageView.h"
#include "ui/features/Admin/AdministrationView.h"
#include "ui/features/CRM/ContactsView.h"
#include "ui/features/Community/CommunityHomeView.h"
#include "ui/features/Dashboard/DashboardView.h"
#include "ui/features/Leads/XDiscoveryView.h"
#include "ui/features/Leads/LeadGeneratorView.h"
#include "ui/features/Music/BeatLibraryView.h"
#include "ui/features/Music/CreditsView.h"
#include "ui/features/Music/DrumKitsView.h"
#include "ui/features/Music/LoopsView.h"
#include "ui/features/Music/ProjectsView.h"
#include "ui/features/Planner/TasksView.h"
#include "ui/features/Root/RootView.h"
#include "ui/features/Sales/SalesView.h"
#include "ui/features/Settings/AnalyticsView.h"
#include "ui/features/Settings/LibraryFilesView.h"
#include "ui/features/Settings/LicenseTemplatesView.h"
#include "ui/features/Settings/SettingsView.h"

#include <QHash>

namespace zd::ui {

namespace {

// Names the built screen as the root view's placeholder would, so the routing stays readable.
QWidget* named(QWidget* screen, const char* name, const ScreenRequest& request)
{
    // These are dynamic properties, readable with property("screen") and property("argument")
    // without knowing the widget's class. The name is converted as Latin-1, so it has to stay
    // within that character set.
    screen->setProperty("screen", QString::fromLatin1(name));
    screen->setProperty("argument", request.argument);
    return screen;
}

// The account's generation as the screens' file work checks it when it ends.
Generation generationOf(CloudAccount& account)
{
    // The pointer is copied into the function and the generation is read at each call, not now.
    // Work that kept an earlier value can therefore compare it with the current one. The account
    // must outlive every copy of the function.
    return [account = &account] { return account->generation(); };
}

// One block per feature area, so that areas built apart never touch the same lines.
// A screen that reads the account's store gives nothing while none is open (the root view then
// shows its placeholder).
QHash<QString, ScreenFactory> makeFactories()
{
    // Each key must equal the name a destination asks for, letter for letter. Inserting a key
    // twice would silently keep only the later builder.
    QHash<QString, ScreenFactory> factories;

    // Leads
    factories.insert(QStringLiteral("XDiscoveryView"), [](const ScreenRequest& request) -> QWidget* {
        // Takes the account itself rather than its store, so it is built even while no store is
        // open.
        return named(new XDiscoveryView(request.account), "XDiscoveryView", request);
    });

    factories.insert(QStringLiteral("LeadGeneratorView"), [](const ScreenRequest& request) -> QWidget* {
        if (!request.account.container())
            return nullptr;
        LeadGeneratorView::Environment environment;
        // Keeps the account's address, not the request's: the request may be gone once the builder
        // returns, while the account has to live as long as the view.
        environment.generator.account = &request.account;
        return named(new LeadGeneratorView(request.account.container(), environment), "LeadGeneratorView", request);
    });

    // CRM
    factories.insert(QStringLiteral("ContactsView"), [](const ScreenRequest& request) -> QWidget* {
        // Only the exact text "producer" gives producers. The comparison is case-sensitive, so
        // "Producer", an empty argument or any other text gives artists.
        const ContactKind kind = request.argument == QLatin1String("producer") ? ContactKind::Producer : ContactKind::Artist;
        if (!request.account.container())
            return nullptr;
        QWidget* view = new ContactsView(request.account.container(), kind, generationOf(request.account));
        view->setProperty("screen", QStringLiteral("ContactsView"));
        view->setProperty("argument", request.argument);
        return view;
    });

    // Music
    factories.insert(QStringLiteral("BeatLibraryView"), [](const ScreenRequest& request) -> QWidget* {
        if (!request.account.container())
            return nullptr;
        BeatLibraryView::Environment environment;
        environment.generation = generationOf(request.account);
        auto* view = new BeatLibraryView(request.account.container(), environment);
        // This builder sets only the name, not the argument that named() would set as well.
        view->setProperty("screen", QStringLiteral("BeatLibraryView"));
        return view;
    });
    factories.insert(QStringLiteral("DrumKitsView"), [](const ScreenRequest& request) -> QWidget* {
        if (!request.account.container())
            return nullptr;
        auto* view = new DrumKitsView(request.account.container(), { generationOf(request.account) });
        view->setProperty("screen", QStringLiteral("DrumKitsView"));
        return view;
    });

    factories.insert(QStringLiteral("LoopsView"), [](const ScreenRequest& request) -> QWidget* {
        if (!request.account.container())
            return nullptr;
        LoopsView::Environment environment;
        environment.generation = generationOf(request.account);
        return named(new LoopsView(request.account.container(), environment), "LoopsView", request);
    });
    factories.insert(QStringLiteral("ProjectsView"), [](const ScreenRequest& request) -> QWidget* {
        if (!request.account.container())
            return nullptr;
        ProjectsView::Environment environment;
        environment.generation = generationOf(request.account);
        return named(new ProjectsView(request.account.container(), environment), "ProjectsView", request);
    });
    factories.insert(QStringLiteral("CreditsView"), [](const ScreenRequest& request) -> QWidget* {
        if (!request.account.container())
            return nullptr;
        return named(new CreditsView(request.account.container()), "CreditsView", request);
    });

    // Planner and sales
    factories.insert(QStringLiteral("TasksView"), [](const ScreenRequest& request) -> QWidget* {
        if (!request.account.container())
            return nullptr;
        TasksView::Environment environment;
        environment.editor.account = &request.account;
        // The editor part gets the store next to the account. The check above has already ruled
        // out a null store here.
        environment.editor.store = request.account.container();
        auto* view = new TasksView(environment);
        view->setProperty("screen", QStringLiteral("TasksView"));
        return view;
    });
    factories.insert(QStringLiteral("SalesView"), [](const ScreenRequest& request) -> QWidget* {
        if (!request.account.container())
            return nullptr;
        auto* view = new SalesView(request.account.container());
        view->setProperty("screen", QStringLiteral("SalesView"));
        return view;
    });
    factories.insert(QStringLiteral("DashboardView"), [](const ScreenRequest& request) -> QWidget* {
        if (!request.account.container())
            return nullptr;
        // The two functions below may run after this builder has returned, when the request can be
        // gone: communityCard itself passes a temporary one. So they copy pointers to the account
        // and the root view, and both must outlive the dashboard.
        CloudAccount* account = &request.account;
        RootView* root = &request.root;
        DashboardView::Environment environment;
        environment.communityCard = [account, root]() -> QWidget* {
            // The card is looked up when the dashboard asks for it. By then the table is complete,
            // whereas a lookup made while makeFactories() still runs would re-enter the
            // initialisation of the static table in screenFactory().
            const ScreenFactory card = screenFactory(QStringLiteral("CommunityHomeView"));
            return card ? card(ScreenRequest { *account, QString(), *root }) : nullptr;
        };
        // Goes through the root view instead of the table, so the page is built by the same
        // routing as the account section itself.
        environment.accountPage = [root] { return root->buildScreen(AppSection::account); };
        auto* view = new DashboardView(request.account.container(), environment);
        view->setProperty("screen", QStringLiteral("DashboardView"));
        return view;
    });

    // Account and settings
    factories.insert(QStringLiteral("AccountPageView"), [](const ScreenRequest& request) {
        // No store check: the page works from the account, so it can be built while no store is
        // open.
        return named(new AccountPageView(request.account), "AccountPageView", request);
    });
    factories.insert(QStringLiteral("SettingsView"), [](const ScreenRequest& request) {
        return named(new SettingsView(request.account), "SettingsView", request);
    });
    factories.insert(QStringLiteral("LibraryFilesView"), [](const ScreenRequest& request) {
        // Needs neither the account nor its store; the request only supplies the argument
        // property.
        return named(new LibraryFilesView, "LibraryFilesView", request);
    });
    factories.insert(QStringLiteral("LicenseTemplatesView"), [](const ScreenRequest& request) -> QWidget* {
        if (!request.account.container())
            return nullptr;
        return named(new LicenseTemplatesView(request.account.container()), "LicenseTemplatesView", request);
    });
    factories.insert(QStringLiteral("AnalyticsView"), [](const ScreenRequest& request) -> QWidget* {
        if (!request.account.container())
            return nullptr;
        return named(new AnalyticsView(request.account.container()), "AnalyticsView", request);
    });

    // Administration
    factories.insert(QStringLiteral("AdministrationView"),
                     [](const ScreenRequest& request) { return new AdministrationView(request.account); });

    // Community and studio
    // The dashboard's card.
    factories.insert(QStringLiteral("CommunityHomeView"),
                     [](const ScreenRequest& request) { return new CommunityHomeView(request.account); });

    return factories;
}

// The table for screens registered from outside. As a static inside a function it is created at
// first use, so a registration made during program start-up cannot come before the table exists.
// Access takes no lock: register and look up on the GUI thread.
QHash<QString, ScreenFactory>& registeredFactories()
{
    static QHash<QString, ScreenFactory> factories;
    return factories;
}

} // namespace

// Returns a copy of the function, so a later registration does not disturb a caller that still
// holds it. Test the result before calling it, because calling an empty std::function throws
// std::bad_function_call.
ScreenFactory screenFactory(const QString& screen)
{
    // Built once, at the first call, and constant from then on.
    static const QHash<QString, ScreenFactory> factories = makeFactories();
    // The built-in table wins: registering another "SalesView" would change nothing. A name in
    // neither table gives an empty function, the default value of the inner lookup.
    return factories.value(screen, registeredFactories().value(screen));
}

void registerScreenFactory(const QString& screen, ScreenFactory factory)
{
    // A second registration of the same name replaces the first. It takes effect at the next
    // lookup, since this table is read afresh each time.
    registeredFactories().insert(screen, std::move(factory));
}

} // namespace zd::ui
