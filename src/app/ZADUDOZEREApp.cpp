#include "app/ZADUDOZEREApp.h"

#include "app/AppDelegate.h"
#include "app/PlatformModules.h"
#include "app/QuitOverSheets.h"
#include "app/QuitSignals.h"
#include "app/SceneWindow.h"
#include "app/SingleInstance.h"
#include "app/TestHooks.h"
#include "core/PersistentLibrary.h"
#include "core/StorageRoot.h"
#include "models/Models.h"
#include "platform/AppPaths.h"
#include "platform/AudioBackend.h"
#include "platform/FileWork.h"
#include "platform/FolderLock.h"
#include "platform/Settings.h"
#include "platform/UserFileWork.h"
#include "services/Cloud/CloudAccount.h"
#include "services/Music/AudioPlayerService.h"
#include "store/ModelContainer.h"
#include "ui/design/ApplicationLook.h"
#include "ui/design/PictureThread.h"
#include "ui/design/QtTexts.h"
#include "ui/design/SheetPlacement.h"

#include <QApplication>
#include <QDir>
#include <QLocale>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScopeGuard>
#include <QThreadPool>
#include <QTimer>

namespace zd::app {

ZADUDOZEREApp::ZADUDOZEREApp() = default;

ZADUDOZEREApp::~ZADUDOZEREApp()
{
    delete settings_;
    delete main_;
}

void ZADUDOZEREApp::configure(QApplication& application)
{
    // Folders, settings and the keychain keep the internal name; the user sees the product's.
    QApplication::setApplicationName(QString::fromLatin1(AppPaths::applicationName));
    QApplication::setApplicationDisplayName(QStringLiteral("VELMORA CRM"));
    QApplication::setApplicationVersion(QStringLiteral(ZADUDOZERE_VERSION));
    // Lets the desktop match the windows to the installed entry and its icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("local.zadudozere.ZADUDOZERE"));
    QLocale::setDefault(QLocale(QStringLiteral("ru_RU")));
    ui::QtTexts::install(application);
    ui::applyApplicationLook(application);
    ui::SheetPlacement::placeEverySheet(application);
    installTestHooksIfAsked(application);
    wirePlatformEngines();
}

void ZADUDOZEREApp::wirePlatformEngines()
{
    setAudioBackendSource(&PlatformModules::audioBackend);
    AudioPlayerService::shared().setEngineFactory(&openAudioEngine);
}

namespace {

// One alert under the product's name with one button; the text is never read as markup.
void alert(QMessageBox::Icon icon, const QString& name, const QString& text)
{
    QMessageBox box(icon, QApplication::applicationDisplayName(), text, QMessageBox::Ok);
    box.setObjectName(name);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

} // namespace

void ZADUDOZEREApp::showError(const QString& description)
{
    alert(QMessageBox::Critical, QStringLiteral("errorAlert"), description);
}

void ZADUDOZEREApp::showFailure(const QString& description)
{
    // The user was told that the edits cannot be saved and chose to quit without them; the end's
    // own flushes fail the same way.
    if (quittingWithoutSaving_)
        return;
    showError(description);
}

void ZADUDOZEREApp::requestQuit()
{
    // Queued: the request may come from inside a sheet's key handling, and the quit closes the sheet.
    QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
}

namespace {

// A sheet keeps what was typed in it as it closes (the contact editor's comment draft), so the
// sheets close before the saves of the end.
bool closeModalWindows()
{
    while (QWidget* modal = QApplication::activeModalWidget()) {
        if (!modal->close() || modal->isVisible())
            return false;
    }
    return true;
}

} // namespace

bool ZADUDOZEREApp::mayQuit()
{
    if (quittingWithoutSaving_)
        return true;
    if (askingToQuit_)
        return false;
    askingToQuit_ = true;
    const auto asked = qScopeGuard([this] { askingToQuit_ = false; });
    if (!closeModalWindows())
        return false;
    const std::optional<QString> failure = PersistentLibrary::shared().saveAll();
    if (!failure)
        return true;
    if (!askToQuitWithoutSaving(*failure))
        return false;
    quittingWithoutSaving_ = true;
    return true;
}

QString ZADUDOZEREApp::unsavedOnQuitMessage(const QString& reason)
{
    return QStringLiteral("%1\n\nЕсли завершить программу сейчас, несохранённые изменения пропадут. Чтобы сохранить "
                          "их, нажмите «%2», освободите место на диске и завершите программу снова.")
        .arg(reason, stayButtonText);
}

bool ZADUDOZEREApp::askToQuitWithoutSaving(const QString& reason)
{
    QMessageBox box(QMessageBox::Warning, QApplication::applicationDisplayName(),
                    QStringLiteral("Не удалось сохранить изменения"), QMessageBox::NoButton);
    box.setObjectName(QStringLiteral("unsavedOnQuitAlert"));
    box.setTextFormat(Qt::PlainText);
    box.setInformativeText(unsavedOnQuitMessage(reason));
    // The reason may quote file names: never read as markup.
    if (auto* informative = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel")))
        informative->setTextFormat(Qt::PlainText);
    QPushButton* stay = box.addButton(stayButtonText, QMessageBox::RejectRole);
    QPushButton* quit = box.addButton(quitWithoutSavingButtonText, QMessageBox::DestructiveRole);
    // Staying loses nothing: it is what Return and Esc do.
    box.setDefaultButton(stay);
    box.setEscapeButton(stay);
    box.exec();
    return box.clickedButton() == quit;
}

QString ZADUDOZEREApp::alreadyRunningMessage()
{
    return QStringLiteral("Программа %1 уже запущена, но не отвечает. Переключитесь на её окно или завершите её "
                          "и запустите программу снова.")
        .arg(QApplication::applicationDisplayName());
}

std::optional<int> ZADUDOZEREApp::claimDataFolder()
{
    instance_ = std::make_unique<SingleInstance>(AppPaths::appDataDir());
    switch (instance_->claim()) {
    case SingleInstance::Outcome::first:
        connect(instance_.get(), &SingleInstance::activationRequested, this, &ZADUDOZEREApp::bringToFront);
        return std::nullopt;
    case SingleInstance::Outcome::handedOver:
        return 0;
    case SingleInstance::Outcome::unreachable:
        break;
    }
    alert(QMessageBox::Warning, QStringLiteral("alreadyRunningAlert"), alreadyRunningMessage());
    return 1;
}

QString ZADUDOZEREApp::libraryOpenElsewhereMessage(const QString& folder)
{
    return QStringLiteral("Папка библиотеки «%1» уже открыта в другой программе %2: у другого пользователя, с другой "
                          "папкой настроек или на другом компьютере. Две программы в одной папке портят сохранения "
                          "друг друга, поэтому эта программа её не открывает. Завершите ту программу и запустите "
                          "эту снова.")
        .arg(QDir::toNativeSeparators(folder), QApplication::applicationDisplayName());
}

std::optional<int> ZADUDOZEREApp::claimLibraryFolder()
{
    QString folder;
    try {
        folder = StorageRoot::location();
    } catch (const std::exception&) {
        // Without a Documents folder there is no library to guard; opening the store says why.
        return std::nullopt;
    }
    library_ = std::make_unique<FolderLock>(folder, QStringLiteral(".library.lock"));
    // A folder that cannot be made or locked at all guards nothing: the stores say what is wrong
    // with it as they open.
    if (library_->acquire() != FolderLock::Outcome::heldElsewhere)
        return std::nullopt;
    library_.reset();
    alert(QMessageBox::Warning, QStringLiteral("libraryOpenElsewhereAlert"), libraryOpenElsewhereMessage(folder));
    return 1;
}

void ZADUDOZEREApp::bringToFront(const QString& activationToken)
{
    // Before the windows exist (an alert of the start-up open) the main window shows by itself.
    if (!main_)
        return;
    // Wayland lets a program take the focus only with the desktop's token; Qt reads it from here.
    if (!activationToken.isEmpty() && QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
        qputenv("XDG_ACTIVATION_TOKEN", activationToken.toLatin1());
    main_->setWindowState((main_->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    main_->show();
    main_->raise();
    main_->activateWindow();
}

bool ZADUDOZEREApp::openLocalStore()
{
    PersistentLibrary& library = PersistentLibrary::shared();
    // A snapshot that fails does not stop the start; it is shown once the windows are up.
    connect(&library, &PersistentLibrary::snapshotFailed, this, &ZADUDOZEREApp::showFailure,
            static_cast<Qt::ConnectionType>(Qt::QueuedConnection | Qt::UniqueConnection));
    try {
        const QString path = library.prepare();
        container_ = std::make_unique<ModelContainer>(librarySchema(), path);
        library.attach(container_.get());
        // Flushes also save the signed-in account's own store.
        library.setAccountContainerSource([] { return CloudAccount::shared().container().get(); });
        return true;
    } catch (const std::exception& error) {
        container_.reset();
        showError(describe(error));
        return false;
    }
}

SceneWindow* ZADUDOZEREApp::makeScene(SceneWindow::Kind kind)
{
    auto* window = new SceneWindow(kind);
    connect(window, &SceneWindow::settingsRequested, this, &ZADUDOZEREApp::openSettings);
    return window;
}

void ZADUDOZEREApp::launch()
{
    delegate_ = std::make_unique<AppDelegate>();
    delegate_->install(*qApp);
    // A flush that fails reports itself here, as one alert per failure.
    connect(&PersistentLibrary::shared(), &PersistentLibrary::flushFailed, this, &ZADUDOZEREApp::showFailure,
            Qt::UniqueConnection);
    // So does a settings file that cannot be written (a full disk), once until a write goes
    // through; queued, as a change of a setting may come from inside a screen's own handling.
    connect(&Settings::shared(), &Settings::writeFailed, this, &ZADUDOZEREApp::showFailure,
            static_cast<Qt::ConnectionType>(Qt::QueuedConnection | Qt::UniqueConnection));
    main_ = makeScene(SceneWindow::Kind::main);
    // Closing the main window ends the program: everything is saved first, or the user decides.
    main_->setCloseGuard([this] { return mayQuit(); });
    overSheets_ = std::make_unique<QuitOverSheets>(main_);
    connect(overSheets_.get(), &QuitOverSheets::quitRequested, this, &ZADUDOZEREApp::requestQuit);
    main_->show();
    QTimer::singleShot(0, delegate_.get(), &AppDelegate::applicationDidFinishLaunching);
    QTimer::singleShot(0, this, &PlatformModules::loadAudioBackendInBackground);
    // The avatars and covers of the first screens find their decoding helper started.
    QTimer::singleShot(0, this, &ui::PictureThread::startDecoder);
}

void ZADUDOZEREApp::openSettings()
{
    if (!settings_) {
        settings_ = makeScene(SceneWindow::Kind::settings);
        // Closing the settings window ends its gate; the next opening starts a fresh one.
        settings_->setAttribute(Qt::WA_DeleteOnClose);
        // The main window is the application: closing it quits, the settings window with it,
        // which has no way to bring the main window back.
        settings_->setAttribute(Qt::WA_QuitOnClose, false);
    }
    settings_->show();
    settings_->raise();
    settings_->activateWindow();
}

int ZADUDOZEREApp::run(QApplication& application)
{
    if (const std::optional<int> status = claimDataFolder())
        return *status;
    if (const std::optional<int> status = claimLibraryFolder())
        return *status;
    if (!openLocalStore())
        return 1;
    // The desktop session's end, `kill` and Ctrl+C in a terminal quit as "Завершить" does.
    signals_ = std::make_unique<QuitSignals>();
    connect(signals_.get(), &QuitSignals::quitRequested, this, &ZADUDOZEREApp::requestQuit);
    launch();
    const int status = application.exec();
    closeWindowsAndStores();
    return status;
}

void ZADUDOZEREApp::closeWindowsAndStores()
{
    // The screens go first: they hold the account's store too. Then the stores, saved by the
    // flush that quitting ran, are closed, so nothing of them is left open when the process ends.
    // From here on a store's file closes off the GUI thread (the log's last copy into it, and its
    // sync), whoever lets it go last: a disk that stopped answering holds such a close for ever.
    // One left behind loses nothing, since the log holds what the store committed and the next
    // opening plays it back.
    ModelContainer::setFileCloser(&FileWork::closeAlone);
    overSheets_.reset();
    delete settings_;
    delete main_;
    // An import's copy or unpacking under way stops at its next chunk and removes its part; what
    // was whole lands in the store before it closes, and no task is left waiting.
    FileWork::finish();
    closeStores();
    // A picture still being read for a window that went ends its task now, not never.
    ui::PictureThread::finish();
    // Work in the background (the audio module's loading) ends while the application still exists:
    // the application's own wait for it comes after it is gone, and a quick quit would find the
    // module moving its library to the thread of an application that is no more.
    QThreadPool::globalInstance()->waitForDone();
}

void ZADUDOZEREApp::closeStores()
{
    // Everything they hold is saved; their files' closes are waited for a while only.
    CloudAccount::shared().closeStore();
    container_.reset();
    (void)FileWork::closingsEnded(FileWork::endGraceMs);
}

} // namespace zd::app
