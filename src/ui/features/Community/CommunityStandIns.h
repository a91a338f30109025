#pragma once

class QWidget;

namespace zd {
class CloudAccount;
}

namespace zd::ui {

// Until the account page is built, its placeholder carries the photo editor below its notice: a
// wrapper the real page replaces whole.
QWidget* makeAccountPageStandIn(CloudAccount& account);

} // namespace zd::ui
