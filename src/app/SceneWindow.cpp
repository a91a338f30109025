#include "app/SceneWindow.h"

#include "app/AppCommands.h"
#include "ui/features/Account/CloudGateView.h"

#include <QApplication>
#include <QMenuBar>

namespace zd::app {

namespace {

QKeySequence preferencesShortcut()
{
    // Desktops that define no preferences shortcut get the usual Ctrl+,.
    const QKeySequence platform(QKeySequence::Preferences);
    return platform.isEmpty() ? QKeySequence(Qt::CTRL | Qt::Key_Comma) : platform;
}

} // namespace

SceneWindow::SceneWindow(Kind kind, QWidget* parent)
    : QMainWindow(parent)
    , kind_(kind)
    , gate_(new ui::CloudGateView(this))
{
    setObjectName(kind == Kind::main ? QStringLiteral("mainWindow") : QStringLiteral("settingsWindow"));
    setWindowTitle(kind == Kind::main ? QStringLiteral("VELMORA CRM") : QStringLiteral("Настройки"));
    setCentralWidget(gate_);
    buildMenus();
    resize(1280, 800);
}

void SceneWindow::buildMenus()
{
    const QString appName = QGuiApplication::applicationDisplayName();
    // A desktop without an application menu keeps these under "Файл"; the product's name is the
    // title of the command menu beside it.
    QMenu* application = menuBar()->addMenu(QStringLiteral("Файл"));
    QAction* preferences = application->addAction(QStringLiteral("Настройки…"));
    preferences->setShortcut(preferencesShortcut());
    preferences->setMenuRole(QAction::PreferencesRole);
    connect(preferences, &QAction::triggered, this, &SceneWindow::settingsRequested);
    application->addSeparator();
    QAction* quit = application->addAction(QStringLiteral("Завершить %1").arg(appName));
    quit->setShortcut(QKeySequence::Quit);
    quit->setMenuRole(QAction::QuitRole);
    connect(quit, &QAction::triggered, qApp, &QApplication::quit, Qt::QueuedConnection);

    menuBar()->addMenu(AppCommands::makeMenu(this));
}

} // namespace zd::app
