#pragma once

class QWidget;

namespace zd::ui {

// Until the application settings screen exists: the section's notice in a navigation stack,
// with the one row it already has, "Type и отображение CRM", which pushes the CRM display
// settings page.
QWidget* makeSettingsStandIn();

} // namespace zd::ui
