#include "ui/features/Root/Screens.h"

#include "services/Cloud/CloudAccount.h"
#include "ui/features/Music/DrumKitsView.h"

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
    factories.insert(QStringLiteral("DrumKitsView"), [](const ScreenRequest& request) -> QWidget* {
        CloudAccount* account = &request.account;
        auto* view = new DrumKitsView(request.account.container(), { [account] { return account->generation(); } });
        view->setProperty("screen", QStringLiteral("DrumKitsView"));
        return view;
    });

    // Planner and sales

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
