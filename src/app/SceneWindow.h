#pragma once

#include "platform/Settings.h"

#include <QMainWindow>

#include <functional>
#include <optional>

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

    // What makes a window compose through GL from its start, where a GL context can be made: the
    // composing module's loader (PlatformModules::composeFromTheStart) in the application, the
    // linked ComposeFromTheStart in tests; none, and windows stay plain.
    using Composer = void (*)(QWidget* window);
    static void setComposer(Composer composer);

    // "Завершить": the desktop's quit shortcut, Ctrl+Q where it defines none.
    static QKeySequence quitShortcut();

    Kind kind() const { return kind_; }
    ui::CloudGateView* gate() const { return gate_; }

    // The main window keeps its geometry in the settings as it closes (or the application quits)
    // and takes it back when made: its place and size where a screen there is now takes them, and
    // maximised (or full screen) when it was, over the place and size it had before.
    void rememberGeometry();
    // Asked before the window closes (the close button, quitting); false keeps it open.
    void setCloseGuard(std::function<bool()> guard) { closeGuard_ = std::move(guard); }

Q_SIGNALS:
    void settingsRequested();

protected:
    void closeEvent(QCloseEvent* event) override;
    bool event(QEvent* event) override;

private:
    // The fields of QWidget::saveGeometry's record the restoring reads.
    struct SavedGeometry {
        // Without the window manager's frame; before it was maximised, for a maximised window.
        QRect normal;
        bool maximized = false;
        bool fullScreen = false;
    };
    // What QWidget::saveGeometry wrote, read before restoring (restoreGeometry itself moves and
    // shrinks a window onto some screen); nothing for a record that is not one.
    static std::optional<SavedGeometry> savedGeometry(const QByteArray& saved);

    void buildMenus();
    void restoreGeometryWhereItFits();
    // At `place`: where the window is, or where it was before it was maximised as it leaves that.
    void giveBackSizeLeft(const QPoint& place);
    void windowStateChanged(Qt::WindowStates before);

    static inline Composer composer_ = nullptr;

    Kind kind_;
    ui::CloudGateView* gate_;
    std::function<bool()> closeGuard_;
    // The size the window was left at, while the screen it starts with (the sign-in screen, until
    // the session is restored) needs it larger; given back once the screen that needs more is gone.
    std::optional<QSize> sizeLeft_;
    // Where the window was before it was maximised (or made full screen), which un-maximising gives
    // back.
    std::optional<QPoint> placeBeforeFilling_;
};

} // namespace zd::app
