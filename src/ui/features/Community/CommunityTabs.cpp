/*
 * Maps a tab's name to the function that builds its widget, and builds the content of the chat
 * sheet. factory() looks the name up in a table made once by makeFactories() and falls back on
 * notice(). The builders run later, when the hub selects a tab, and the hub then moves the
 * returned widget into its own holder.
 */
#include "ui/features/Community/CommunityTabs.h"

#include "ui/design/EmptyState.h"
#include "ui/features/Community/BeatFeedView.h"
#include "ui/features/Community/ChatView.h"
#include "ui/features/Community/CommunityPeopleList.h"
#include "ui/features/Community/CommunityRanking.h"
#include "ui/features/Community/DirectChatsTab.h"
#include "ui/features/Community/GlobalChatView.h"
#include "ui/features/Community/NewsFeedTab.h"
#include "ui/features/Community/VerifiedSalesView.h"

#include <QDialog>
#include <QPointer>
#include <QVBoxLayout>

namespace zd::ui::CommunityTabs {

namespace {

CommunityView::TabFactory notice(const QString& tab)
{
    // The name is captured by value: the factory runs after this call has returned, when the
    // caller's string may be gone.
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
    auto* sales = new VerifiedSalesView(hub.account(), tab);
    column->addWidget(sales);
    // The widget is the receiver too, so the connection ends with it when the tab is left.
    QObject::connect(&hub, &CommunityView::refreshRequested, sales, [sales] { sales->load(); });
    // An approval may move a producer up: the leaderboard is read again.
    QObject::connect(sales, &VerifiedSalesView::reviewed, &hub, [hub = QPointer<CommunityView>(&hub)] {
        // load() reads whichever tab is selected at that moment, which is the leaderboard while
        // this content is in view.
        if (hub)
            hub->load();
    });
    return tab;
}

// A tab that loads its own content reloads it when the hub's refresh button is pressed.
template <class View>
QWidget* reloading(CommunityView& hub, View* view)
{
    // View needs a reload() member that can be connected as a slot. With the view as receiver, the
    // connection goes when the tab's content is deleted.
    QObject::connect(&hub, &CommunityView::refreshRequested, view, &View::reload);
    return view;
}

// One line per tab.
QHash<QString, CommunityView::TabFactory> makeFactories()
{
    QHash<QString, CommunityView::TabFactory> factories;
    factories.insert(CommunityView::beatsTab, [](CommunityView& hub) { return reloading(hub, new BeatFeedView(hub.account())); });
    factories.insert(CommunityView::chatTab, [](CommunityView& hub) { return reloading(hub, new GlobalChatView(hub.account())); });
    factories.insert(CommunityView::directTab, [](CommunityView& hub) { return new DirectChatsTab(hub); });
    factories.insert(CommunityView::friendsTab, peopleList);
    factories.insert(CommunityView::newsTab, [](CommunityView& hub) { return new NewsFeedTab(hub); });
    factories.insert(CommunityView::rankingTab, rankingTab);
    return factories;
}

} // namespace

CommunityView::TabFactory factory(const QString& tab)
{
    static const QHash<QString, CommunityView::TabFactory> factories = makeFactories();
    // The fallback is made on every call, even for a known name, but builds no widget until it is
    // run.
    return factories.value(tab, notice(tab));
}

QWidget* chatSheetContent(CommunityView& hub, const QString& conversationID, QDialog& sheet)
{
    auto* chat = new ChatView(hub.account(), conversationID);
    // Accepting the dialog emits its finished signal, on which the hub forgets the conversation.
    QObject::connect(chat, &ChatView::doneRequested, &sheet, &QDialog::accept);
    return chat;
}

} // namespace zd::ui::CommunityTabs
