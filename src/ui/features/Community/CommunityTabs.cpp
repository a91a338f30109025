#include "ui/features/Community/CommunityTabs.h"

#include "ui/design/EmptyState.h"
#include "ui/features/Community/CommunityPeopleList.h"
#include "ui/features/Community/CommunityRanking.h"
#include "ui/features/Community/VerifiedSalesView.h"

#include <QDialog>
#include <QVBoxLayout>

namespace zd::ui::CommunityTabs {

namespace {

CommunityView::TabFactory notice(const QString& tab)
{
    return [tab](CommunityView&) -> QWidget* {
        auto* placeholder = new EmptyState(CommunityView::tabIcon(tab), tab, QStringLiteral("Этот раздел пока недоступен."));
        placeholder->setObjectName(QStringLiteral("tabPlaceholder"));
        return placeholder;
    };
}

// The leaderboard with the proofs behind it below.
QWidget* rankingTab(CommunityView& hub)
{
    auto* tab = new QWidget();
    auto* column = new QVBoxLayout(tab);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(24);
    column->addWidget(ranking(hub));
    column->addWidget(new VerifiedSalesView(hub.account(), tab));
    return tab;
}

// One line per tab.
QHash<QString, CommunityView::TabFactory> makeFactories()
{
    QHash<QString, CommunityView::TabFactory> factories;
    factories.insert(CommunityView::beatsTab, notice(CommunityView::beatsTab));      // BeatFeedView
    factories.insert(CommunityView::chatTab, notice(CommunityView::chatTab));        // GlobalChatView
    factories.insert(CommunityView::directTab, notice(CommunityView::directTab));    // the hub's chats
    factories.insert(CommunityView::friendsTab, peopleList);
    factories.insert(CommunityView::newsTab, notice(CommunityView::newsTab));        // the hub's feed
    factories.insert(CommunityView::rankingTab, rankingTab);
    return factories;
}

} // namespace

CommunityView::TabFactory factory(const QString& tab)
{
    static const QHash<QString, CommunityView::TabFactory> factories = makeFactories();
    return factories.value(tab, notice(tab));
}

QWidget* chatSheetContent(CommunityView&, const QString&, QDialog&)
{
    // ChatView(conversationID:) takes this place.
    auto* placeholder = new EmptyState(QStringLiteral("bubble.left.and.bubble.right.fill"), QStringLiteral("Личный чат"),
                                       QStringLiteral("Этот раздел пока недоступен."));
    placeholder->setObjectName(QStringLiteral("chatPlaceholder"));
    return placeholder;
}

} // namespace zd::ui::CommunityTabs
