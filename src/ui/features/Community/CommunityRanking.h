#pragma once

class QString;
class QWidget;

namespace zd::ui {

class CommunityView;

// The hub's leaderboard: the heading card, the empty state while nobody ranks, and one card per
// leader in the server's order with its place. Drawn again whenever the hub's leaders or the
// accent palette change.
QWidget* ranking(CommunityView& hub);

// The place of the leader at zero-based `position`, two digits at least (01, 09, 10, 100).
QString rankingPlace(int position);

} // namespace zd::ui
