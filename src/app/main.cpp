#include "app/ZADUDOZEREApp.h"
#include "ui/features/Studio/CreatorStudioView.h"

#include <QApplication>

int main(int argc, char** argv)
{
    // The studio's web engine shares its GL contexts with the widgets; it must be said first.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication application(argc, argv);
    zd::ui::registerStudioScreen();
    zd::app::ZADUDOZEREApp::configure(application);
    zd::app::ZADUDOZEREApp app;
    return app.run(application);
}
