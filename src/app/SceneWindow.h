#pragma once

#include "platform/Settings.h"

#include <QMainWindow>

#include <functional>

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

    // The main window's size, place and state as it was left (QWidget::saveGeometry, base64).
    static inline const SettingKey<QString> mainGeometryKey { "window.mainGeometry", QString() };

    explicit SceneWindow(Kind kind, QWidget* parent = nullptr);

    // "Завершить": the desktop's quit shortcut, Ctrl+Q where it defines none.
    static QKeySequence quitShortcut();

    Kind kind() const { return kind_; }
    ui::CloudGateView* gate() const { return gate_; }

    // The main window keeps its geometry in the settings as it closes (or the application quits)
    // and takes it back when made, where it fits a screen there is now.
    void rememberGeometry();
    // Asked before the window closes (the close button, quitting); false keeps it open.
    void setCloseGuard(std::function<bool()> guard) { closeGuard_ = std::move(guard); }

Q_SIGNALS:
    void settingsRequested();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void buildMenus();
    void restoreGeometryWhereItFits();

    Kind kind_;
    ui::CloudGateView* gate_;
    std::function<bool()> closeGuard_;
};

} // namespace zd::app
