#pragma once

class QWidget;

namespace zd::ui {

class CommunityView;

// The hub's friends tab: the visibility switch, the nickname search over the hub's `people`, one
// card per person found, and the member's own friends below (FriendRequestsView). The state is the
// hub's; what this returns only shows it and sends the user's changes.
QWidget* peopleList(CommunityView& hub);

} // namespace zd::ui
