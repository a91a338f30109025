#include "app/SceneWindow.h"

#include "app/AppCommands.h"
#include "ui/design/WindowComposition.h"
#include "ui/features/Account/CloudGateView.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDataStream>
#include <QMenuBar>
#include <QResizeEvent>
#include <QScreen>

#include <optional>

namespace zd::app {

namespace {

QKeySequence preferencesShortcut()
{
    // Desktops that define no preferences shortcut get the usual Ctrl+,.
    const QKeySequence platform(QKeySequence::Preferences);
    return platform.isEmpty() ? QKeySequence(Qt::CTRL | Qt::Key_Comma) : platform;
}

// Whether a rectangle lies whole in the available area of a screen there is now.
bool fitsAScreen(const QRect& rect)
{
    for (const QScreen* screen : QGuiApplication::screens()) {
        if (screen->availableGeometry().contains(rect))
            return true;
    }
    return false;
}

// A window that shows a studio section composes its pages through the graphics stack. Qt makes a
// window that was made for plain painting over again, as a new native window, the first time such
// a view enters it: the window system loses the window's state (maximised, its place) and anything
// that knew the window by its id. Holding a view of that kind from the start (hidden: it draws
// nothing) makes the window for composing when it is first made. Where windows cannot compose (no
// GL context, or Qt's screenless platform) the studio is not shown either, and the window stays a
// plain one, without loading the GL libraries that view brings.
void composeFromTheStart(QWidget* window, SceneWindow::Composer composer)
{
    if (composer && ui::WindowComposition::works())
        composer(window);
}

} // namespace

void SceneWindow::setComposer(Composer composer)
{
    composer_ = composer;
}

QKeySequence SceneWindow::quitShortcut()
{
    const QKeySequence platform(QKeySequence::Quit);
    return platform.isEmpty() ? QKeySequence(Qt::CTRL | Qt::Key_Q) : platform;
}

SceneWindow::SceneWindow(Kind kind, QWidget* parent)
    : QMainWindow(parent)
    , kind_(kind)
    , gate_(new ui::CloudGateView(this))
{
    setObjectName(kind == Kind::main ? QStringLiteral("mainWindow") : QStringLiteral("settingsWindow"));
    setWindowTitle(kind == Kind::main ? QStringLiteral("VELMORA CRM") : QStringLiteral("Настройки"));
    setCentralWidget(gate_);
    // Either window's root view may show a studio section.
    composeFromTheStart(this, composer_);
    buildMenus();
    resize(1280, 800);
    if (kind_ == Kind::main) {
        restoreGeometryWhereItFits();
        // "Завершить" ends the application without closing its windows first.
        connect(qApp, &QCoreApplication::aboutToQuit, this, &SceneWindow::rememberGeometry);
    }
}

std::optional<SceneWindow::SavedGeometry> SceneWindow::savedGeometry(const QByteArray& saved)
{
    QDataStream stream(saved);
    stream.setVersion(QDataStream::Qt_4_0);
    quint32 magic = 0;
    quint16 major = 0;
    quint16 minor = 0;
    SavedGeometry geometry;
    qint32 screen = 0;
    quint8 maximized = 0;
    quint8 fullScreen = 0;
    stream >> magic >> major >> minor >> geometry.frame >> geometry.normal >> screen >> maximized >> fullScreen;
    if (stream.status() != QDataStream::Ok || magic != 0x1D9D0CB || !geometry.frame.isValid())
        return std::nullopt;
    geometry.maximized = maximized != 0;
    geometry.fullScreen = fullScreen != 0;
    return geometry;
}

void SceneWindow::restoreGeometryWhereItFits()
{
    const QByteArray saved = QByteArray::fromBase64(Settings::shared().get(mainGeometryKey).toLatin1());
    const std::optional<SavedGeometry> geometry = savedGeometry(saved);
    if (!geometry)
        return;
    // All before the window is shown: the window system maps it in the state it asks for then.
    if (geometry->maximized || geometry->fullScreen) {
        restoreFilling(*geometry);
        return;
    }
    // A place on a screen that is gone, or a size larger than any screen now, is not restored:
    // the window opens as on a first start, where the window manager puts it.
    if (!fitsAScreen(geometry->frame))
        return;
    const QSize firstSize = size();
    if (!restoreGeometry(saved)) {
        setWindowState(Qt::WindowNoState);
        resize(firstSize);
        setAttribute(Qt::WA_Moved, false);
        return;
    }
    sizeLeft_ = geometry->normal.size();
}

void SceneWindow::restoreFilling(const SavedGeometry& geometry)
{
    // A maximised window fills whatever screen there is now, also one of another size than the
    // one it was left on: its frame, that screen's whole area, fits no smaller screen, and
    // restoreGeometry refuses a record made on a screen a quarter wider or narrower, so that the
    // window came back at its first size. What must fit a screen is the size un-maximising gives
    // back, else that is the first size.
    if (fitsAScreen(geometry.normal)) {
        setGeometry(geometry.normal);
        sizeLeft_ = geometry.normal.size();
    }
    setWindowState(geometry.fullScreen ? Qt::WindowFullScreen : Qt::WindowMaximized);
}

void SceneWindow::giveBackSizeLeft()
{
    // A window left at the root view's least size is held taller by the sign-in screen shown while
    // the session is restored; un-maximised, it would keep that size for good.
    if (!sizeLeft_ || (windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized)))
        return;
    const QSize wanted = sizeLeft_->expandedTo(minimumSize());
    if (wanted == *sizeLeft_)
        sizeLeft_.reset();
    if (wanted != size())
        resize(wanted);
}

void SceneWindow::rememberGeometry()
{
    // A window that has closed was kept as it closed: the window manager withdraws a closed
    // window and may take its maximised state and its frame away before the application ends.
    if (kind_ != Kind::main || !isVisible())
        return;
    Settings::shared().set(mainGeometryKey, QString::fromLatin1(saveGeometry().toBase64()));
}

bool SceneWindow::event(QEvent* event)
{
    const bool handled = QMainWindow::event(event);
    // The user's own resize (through the window manager) is the size from then on.
    if (event->type() == QEvent::Resize && event->spontaneous() && !(windowState() & ~Qt::WindowActive)) {
        const auto* resize = static_cast<const QResizeEvent*>(event);
        if (resize->oldSize().isValid() && resize->oldSize() != resize->size())
            sizeLeft_.reset();
    }
    // A layout request carries a new least size (the root view taking the sign-in screen's place);
    // a state change may leave maximised.
    if (event->type() == QEvent::LayoutRequest || event->type() == QEvent::WindowStateChange)
        giveBackSizeLeft();
    return handled;
}

void SceneWindow::closeEvent(QCloseEvent* event)
{
    if (closeGuard_ && !closeGuard_()) {
        event->ignore();
        return;
    }
    rememberGeometry();
    QMainWindow::closeEvent(event);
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
    quit->setShortcut(quitShortcut());
    quit->setMenuRole(QAction::QuitRole);
    connect(quit, &QAction::triggered, qApp, &QApplication::quit, Qt::QueuedConnection);

    menuBar()->addMenu(AppCommands::makeMenu(this));
}

} // namespace zd::app
