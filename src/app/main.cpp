#include "app/ZADUDOZEREApp.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    zd::app::ZADUDOZEREApp::configure(application);
    zd::app::ZADUDOZEREApp app;
    return app.run(application);
}
