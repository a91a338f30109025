#pragma once

class QWidget;

namespace zd {
class CloudAccount;
}

namespace zd::ui {

// Until the dashboard and the account page are built, their placeholders carry the community's
// card and the photo editor below their notice. Each is a wrapper the real screen replaces whole.
QWidget* makeDashboardStandIn(CloudAccount& account);
QWidget* makeAccountPageStandIn(CloudAccount& account);

} // namespace zd::ui
