#pragma once

#include "ui/features/Community/CommunityView.h"

// What each tab of the hub shows, and the content of its chat sheet: one factory per tab, so that
// the screens built for a tab replace exactly one line of CommunityTabs.cpp.
namespace zd::ui::CommunityTabs {

// The factory of a tab; a tab without a screen yet shows a notice naming it.
CommunityView::TabFactory factory(const QString& tab);
// The content of the chat sheet for a conversation.
QWidget* chatSheetContent(CommunityView& hub, const QString& conversationID, QDialog& sheet);

} // namespace zd::ui::CommunityTabs
