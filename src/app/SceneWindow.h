#pragma once

#include <QMainWindow>

namespace zd::ui {
class CloudGateView;
}

namespace zd::app {

// One of the two windows: the main window, or the settings window. Each has its own sign-in gate,
// and with it its own root view, and the application's menus.
class SceneWindow : public QMainWindow {
    Q_OBJECT
public:
    enum class Kind { main, settings };

    explicit SceneWindow(Kind kind, QWidget* parent = nullptr);

    Kind kind() const { return kind_; }
    ui::CloudGateView* gate() const { return gate_; }

Q_SIGNALS:
    void settingsRequested();

private:
    void buildMenus();

    Kind kind_;
    ui::CloudGateView* gate_;
};

} // namespace zd::app
