#include "ui/features/Root/Screens.h"

#include "services/Cloud/CloudAccount.h"
#include "ui/features/Account/AccountPageView.h"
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
    screen->setProperty("screen", QString::fromLatin1(name));
    screen->setProperty("argument", request.argument);
    return screen;
}

// One block per feature area, so that areas built apart never touch the same lines.
QHash<QString, ScreenFactory> makeFactories()
{
    QHash<QString, ScreenFactory> factories;

    // Leads

    // CRM

    // Music

    // Planner and sales

    // Account and settings
    // The root view is only shown while the account's store is open.
    factories.insert(QStringLiteral("AccountPageView"), [](const ScreenRequest& request) {
        return named(new AccountPageView(request.account), "AccountPageView", request);
    });
    factories.insert(QStringLiteral("SettingsView"), [](const ScreenRequest& request) {
        return named(new SettingsView(request.account), "SettingsView", request);
    });
    factories.insert(QStringLiteral("LibraryFilesView"), [](const ScreenRequest& request) {
        return named(new LibraryFilesView, "LibraryFilesView", request);
    });
    factories.insert(QStringLiteral("LicenseTemplatesView"), [](const ScreenRequest& request) {
        return named(new LicenseTemplatesView(request.account.container()), "LicenseTemplatesView", request);
    });
    factories.insert(QStringLiteral("AnalyticsView"), [](const ScreenRequest& request) {
        return named(new AnalyticsView(request.account.container()), "AnalyticsView", request);
    });

    // Administration

    // Community and studio

    return factories;
}

} // namespace

ScreenFactory screenFactory(const QString& screen)
{
    static const QHash<QString, ScreenFactory> factories = makeFactories();
    return factories.value(screen);
}

} // namespace zd::ui
