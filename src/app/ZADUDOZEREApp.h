#pragma once

#include "app/SceneWindow.h"

#include <QObject>
#include <QPointer>

#include <exception>
#include <memory>
#include <optional>

class QApplication;

namespace zd {
class FolderLock;
class ModelContainer;
}

namespace zd::app {

class AppDelegate;
class QuitOverSheets;
class QuitSignals;
class SingleInstance;

// The application: the local store opened before any window, the main window and the settings
// window, the command menu, and the delegate that flushes the stores.
class ZADUDOZEREApp : public QObject {
    Q_OBJECT
public:
    ZADUDOZEREApp();
    ~ZADUDOZEREApp() override;

    // Names, locale and look of the process; call once right after the QApplication exists.
    static void configure(QApplication& application);
    // Gives the services the platform's engines they do not pick themselves (the audio player's
    // FFmpeg engine). Part of configure().
    static void wirePlatformEngines();

    // The start's first step, before any store opens: this process becomes the one program on the
    // application's data folder, or it hands the start over to the program that is (status 0: that
    // one brings its window to the front), or, when that one does not answer, says so in an alert
    // (status 1). Nothing when this process goes on.
    std::optional<int> claimDataFolder();
    // What the alert says when the running program does not answer.
    static QString alreadyRunningMessage();
    // The second step, still before any store opens: this process holds the folder that holds the
    // stores (the storage root), or, when another program has it open (another home or another
    // data folder whose Documents lead to the same folder), says so in an alert (status 1) and
    // opens nothing. Nothing when this process goes on.
    std::optional<int> claimLibraryFolder();
    // What that alert says; `folder` is the library folder.
    static QString libraryOpenElsewhereMessage(const QString& folder);
    // Shows the main window in front of the others, as another start of the program asked.
    // `activationToken`: that start's token from the desktop (Wayland), may be empty.
    void bringToFront(const QString& activationToken);

    // Opens the local store through the persistent library. On any failure shows the error in
    // one critical message box and returns false; nothing is retried.
    bool openLocalStore();
    // Shows the main window and, once the event loop runs, the launch notices.
    void launch();
    // The whole program: the data folder's and the library folder's claims, the store, then the
    // windows and the event loop. 1 when the store failed, another program on the data folder does
    // not answer or another program has the library folder open, 0 when the program on the same
    // data folder took the start over.
    // The application quits when its main window closes (Qt's quit on the last window closed; the
    // settings window does not count), after a flush of the stores.
    int run(QApplication& application);
    // After the event loop: the windows, then the stores, whose files close off the GUI thread.
    void closeWindowsAndStores();

    ModelContainer* container() const { return container_.get(); }
    SceneWindow* mainWindow() const { return main_; }
    SceneWindow* settingsWindow() const { return settings_; }
    // Opens the settings window, or brings the open one to the front.
    void openSettings();

    // The one critical alert built from an error: its description, then OK.
    static void showError(const QString& description);

    // Quits as "Завершить" does, from wherever the request came (a signal, Ctrl+Q or the window
    // manager's close over a sheet): the sheets close, keeping what was typed, then the windows.
    static void requestQuit();
    // Asked as the main window closes, which ends the program: everything is saved; when that
    // fails (a full disk), the user chooses between staying (to free space; false) and quitting
    // without the unsaved edits (true).
    bool mayQuit();
    // The question for that choice; `reason` says why the saves failed. Gives true to quit.
    static bool askToQuitWithoutSaving(const QString& reason);
    static QString unsavedOnQuitMessage(const QString& reason);
    static inline const QString stayButtonText = QStringLiteral("Остаться");
    static inline const QString quitWithoutSavingButtonText = QStringLiteral("Завершить без сохранения");

private:
    void closeStores();
    // A failure reported while the windows are up (a flush that could not save), as one alert.
    void showFailure(const QString& description);
    SceneWindow* makeScene(SceneWindow::Kind kind);

    // Held until the stores are closed: declared first, so they go last.
    std::unique_ptr<FolderLock> library_;
    std::unique_ptr<SingleInstance> instance_;
    std::unique_ptr<ModelContainer> container_;
    std::unique_ptr<AppDelegate> delegate_;
    std::unique_ptr<QuitSignals> signals_;
    std::unique_ptr<QuitOverSheets> overSheets_;
    // The user chose to quit without the edits that cannot be saved: the end's own flushes say
    // nothing more about it.
    bool quittingWithoutSaving_ = false;
    // Closing the sheets or asking the question runs the event loop: a second request meanwhile
    // waits for the first's answer.
    bool askingToQuit_ = false;
    QPointer<SceneWindow> main_;
    QPointer<SceneWindow> settings_;
};

} // namespace zd::app
