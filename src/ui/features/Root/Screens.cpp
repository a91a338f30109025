#include "ui/features/Root/Screens.h"

#include "ui/features/Community/CommunityStandIns.h"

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

    // Administration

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
