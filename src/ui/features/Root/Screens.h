#pragma once

#include <QString>

#include <functional>

class QWidget;

namespace zd {
class CloudAccount;
}

namespace zd::ui {

class RootView;

// How the root view builds the screen a destination names: each feature area adds its own
// factory in Screens.cpp. A screen not listed there shows the root view's placeholder.
struct ScreenRequest {
    CloudAccount& account;
    QString argument;
    RootView& root;
};

using ScreenFactory = std::function<QWidget*(const ScreenRequest&)>;

// The factory for a destination's screen name, or an empty function when that screen is not built.
ScreenFactory screenFactory(const QString& screen);

} // namespace zd::ui
