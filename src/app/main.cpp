#include "app/FontDatabaseAhead.h"
#include "app/PlatformModules.h"
#include "app/SceneWindow.h"
#include "app/ZADUDOZEREApp.h"
#include "platform/CryptoLibrary.h"
#include "ui/design/WindowComposition.h"

#include <QApplication>

int main(int argc, char** argv)
{
    // Before any thread exists: libgcrypt must start on one thread, and the keychain and the audio
    // module, on two threads, would otherwise race to start it.
    zd::CryptoLibrary::initialiseBeforeThreads();
    // The studio's web engine shares its GL contexts with the widgets; it must be said first, even
    // though the engine's module is loaded only for the first studio section.
    zd::ui::WindowComposition::askForSharedContext();
    QApplication application(argc, argv);
    const std::jthread fonts = zd::app::fillFontDatabaseAhead();
    zd::app::PlatformModules::registerStudioScreen();
    zd::app::SceneWindow::setComposer(&zd::app::PlatformModules::composeFromTheStart);
    zd::app::ZADUDOZEREApp::configure(application);
    zd::app::ZADUDOZEREApp app;
    return app.run(application);
}
