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

// Adds a screen that lives in a library of its own (the studio's web engine), which only the
// application links: it registers the factory before its first window.
void registerScreenFactory(const QString& screen, ScreenFactory factory);

} // namespace zd::ui
