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
    factories.insert(QStringLiteral("AccountPageView"), [](const ScreenRequest& request) -> QWidget* {
        return new AccountPageView(request.account);
    });
    factories.insert(QStringLiteral("SettingsView"), [](const ScreenRequest& request) -> QWidget* {
        return new SettingsView(request.account);
    });
    factories.insert(QStringLiteral("LibraryFilesView"), [](const ScreenRequest&) -> QWidget* { return new LibraryFilesView; });
    factories.insert(QStringLiteral("LicenseTemplatesView"), [](const ScreenRequest& request) -> QWidget* {
        return new LicenseTemplatesView(request.account.container());
    });
    factories.insert(QStringLiteral("AnalyticsView"), [](const ScreenRequest& request) -> QWidget* {
        return new AnalyticsView(request.account.container());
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
