#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

class QGuiApplication;

namespace zd::app {

// Reacts to the application's life: the recovery notice after launch, and a flush of the stores
// and the profile whenever the application stops being active and when it quits.
class AppDelegate : public QObject {
    Q_OBJECT
public:
    struct Hooks {
        std::function<void()> flush;                          // none: PersistentLibrary::shared().flush()
        std::function<std::optional<QString>()> recoveryNotice; // none: the persistent library's notice
    };

    explicit AppDelegate(Hooks hooks = {}, QObject* parent = nullptr);

    // Follows the application's active state and its end.
    void install(QGuiApplication& application);

    // Shows the notice "Профиль восстановлен" when the library restored the profile (modal, once
    // per launch), then sets the application's icon when it has one.
    void applicationDidFinishLaunching();
    void applicationWillResignActive();
    void applicationWillTerminate();

private:
    Hooks hooks_;
    bool active_ = false;
};

} // namespace zd::app
