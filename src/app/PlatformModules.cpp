#include "app/PlatformModules.h"

#include "platform/AudioBackend.h"
#include "ui/features/Root/Screens.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>
#include <QThreadPool>

#include <memory>
#include <mutex>
#include <vector>

namespace zd::app {

namespace {

// The symbol a module is opened for, or null when no folder holds a module that loads and has it.
// A module stays loaded for the rest of the process (a QLibrary never unloads on its own): its code
// is in use from then on.
QFunctionPointer loadModuleEntry(const QString& fileName, const char* entry)
{
    static std::mutex lock;
    static std::vector<std::unique_ptr<QLibrary>> loaded;
    const std::lock_guard guard(lock);
    for (const QString& folder : PlatformModules::folders()) {
        const QString path = QDir(folder).filePath(fileName);
        if (!QFileInfo(path).isFile())
            continue;
        auto library = std::make_unique<QLibrary>(path);
        library->setLoadHints(QLibrary::ResolveAllSymbolsHint);
        if (QFunctionPointer function = library->resolve(entry)) {
            // It outlives the thread that loaded it (the audio module loads in the background).
            library->moveToThread(QCoreApplication::instance()->thread());
            loaded.push_back(std::move(library));
            return function;
        }
    }
    return nullptr;
}

using AudioEntry = const AudioBackend* (*)();
using StudioEntry = QWidget* (*)(const ui::ScreenRequest*);

StudioEntry studioEntry()
{
    // Loaded once, on the main thread, where screens are built.
    static const auto entry = reinterpret_cast<StudioEntry>(
        loadModuleEntry(QStringLiteral("libzadudozere-studio.so"), "zd_studio_make_view"));
    return entry;
}

using ComposeEntry = void (*)(QWidget*);

} // namespace

QStringList PlatformModules::folders()
{
    const QString programFolder = QCoreApplication::applicationDirPath();
    return {programFolder, QDir(programFolder).filePath(QStringLiteral(ZD_INSTALLED_MODULE_FOLDER))};
}

const AudioBackend* PlatformModules::audioBackend()
{
    // Thread-safe initialisation: an import may probe on a worker thread first.
    static const AudioBackend* const backend = [] {
        const auto entry = reinterpret_cast<AudioEntry>(
            loadModuleEntry(QStringLiteral("libzadudozere-audio.so"), "zd_audio_backend"));
        return entry ? entry() : nullptr;
    }();
    return backend;
}

void PlatformModules::loadAudioBackendInBackground()
{
    // Loading takes a few hundred milliseconds; done on the main thread at the first play or
    // import, it would hold up the screen there. The application waits for the pool as it quits
    // (ZADUDOZEREApp::closeWindowsAndStores).
    QThreadPool::globalInstance()->start([] { audioBackend(); });
}

bool PlatformModules::studioLoads()
{
    return studioEntry() != nullptr;
}

void PlatformModules::composeFromTheStart(QWidget* window)
{
    // Loaded once, on the main thread, where windows are made.
    static const auto entry = reinterpret_cast<ComposeEntry>(
        loadModuleEntry(QStringLiteral("libzadudozere-compose.so"), "zd_compose_from_the_start"));
    if (entry)
        entry(window);
}

void PlatformModules::registerStudioScreen()
{
    // A studio that cannot be loaded shows the section's placeholder, as a screen not built does.
    ui::registerScreenFactory(QStringLiteral("CreatorStudioView"), [](const ui::ScreenRequest& request) -> QWidget* {
        const StudioEntry entry = studioEntry();
        return entry ? entry(&request) : nullptr;
    });
}

} // namespace zd::app
