#include "ui/features/Root/Screens.h"

#include "services/Cloud/CloudAccount.h"
#include "ui/features/Dashboard/DashboardView.h"
#include "ui/features/Planner/TasksView.h"
#include "ui/features/Root/RootView.h"
#include "ui/features/Sales/SalesView.h"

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

    // Planner and sales: these read the account's store, so without one they give nothing
    factories.insert(QStringLiteral("TasksView"), [](const ScreenRequest& request) -> QWidget* {
        if (!request.account.container())
            return nullptr;
        TasksView::Environment environment;
        environment.editor.account = &request.account;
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
        CloudAccount* account = &request.account;
        RootView* root = &request.root;
        DashboardView::Environment environment;
        environment.communityCard = [account, root]() -> QWidget* {
            const ScreenFactory card = screenFactory(QStringLiteral("CommunityHomeView"));
            return card ? card(ScreenRequest { *account, QString(), *root }) : nullptr;
        };
        environment.accountPage = [root] { return root->buildScreen(AppSection::account); };
        auto* view = new DashboardView(request.account.container(), environment);
        view->setProperty("screen", QStringLiteral("DashboardView"));
        return view;
    });

    // Account and settings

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
