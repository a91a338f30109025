#include "app/PlatformModules.h"
#include "app/ZADUDOZEREApp.h"

#include <QApplication>

int main(int argc, char** argv)
{
    // The studio's web engine shares its GL contexts with the widgets; it must be said first, even
    // though the engine's module is loaded only for the first studio section.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication application(argc, argv);
    zd::app::PlatformModules::registerStudioScreen();
    zd::app::ZADUDOZEREApp::configure(application);
    zd::app::ZADUDOZEREApp app;
    return app.run(application);
}
