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

#include <algorithm>
#include <optional>

namespace zd::app {

namespace {

QKeySequence preferencesShortcut()
{
    // Desktops that define no preferences shortcut get the usual Ctrl+,.
    const QKeySequence platform(QKeySequence::Preferences);
    return platform.isEmpty() ? QKeySequence(Qt::CTRL | Qt::Key_Comma) : platform;
}

qint64 areaOf(const QRect& rect)
{
    return rect.isEmpty() ? 0 : qint64(rect.width()) * rect.height();
}

// Where a window left with its content at `content` (its geometry without the frame the window
// manager draws around it) comes back on the screens there are now; nothing where it opens as on a
// first start: on a screen that is gone (no screen shows any of it), or at a size larger than the
// screen that shows most of it. The frame is not asked to fit: it reaches past the content (a
// border, the title bar above it), so a window left at a screen's edge has its frame past that
// edge. A window mostly on that screen, its top edge (under the title bar) on it too, comes back
// where it was left; one mostly off it, or its top above it, is moved on it as little as that takes.
std::optional<QRect> placeOnAScreen(const QRect& content)
{
    const QScreen* holder = nullptr;
    qint64 shownMost = 0;
    for (const QScreen* screen : QGuiApplication::screens()) {
        const qint64 shown = areaOf(screen->availableGeometry().intersected(content));
        if (shown > shownMost) {
            holder = screen;
            shownMost = shown;
        }
    }
    if (!holder)
        return std::nullopt;
    const QRect available = holder->availableGeometry();
    if (content.width() > available.width() || content.height() > available.height())
        return std::nullopt;
    const bool topOnIt = content.top() >= available.top() && content.top() <= available.bottom();
    if (topOnIt && 2 * shownMost >= areaOf(content))
        return content;
    QRect placed = content;
    placed.moveLeft(std::clamp(content.left(), available.left(), available.right() + 1 - content.width()));
    placed.moveTop(std::clamp(content.top(), available.top(), available.bottom() + 1 - content.height()));
    return placed;
}

constexpr Qt::WindowStates filling = Qt::WindowMaximized | Qt::WindowFullScreen;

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
    QRect frame;
    qint32 screen = 0;
    quint8 maximized = 0;
    quint8 fullScreen = 0;
    stream >> magic >> major >> minor >> frame >> geometry.normal >> screen >> maximized >> fullScreen;
    if (stream.status() != QDataStream::Ok || magic != 0x1D9D0CB || !frame.isValid() || !geometry.normal.isValid())
        return std::nullopt;
    geometry.maximized = maximized != 0;
    geometry.fullScreen = fullScreen != 0;
    return geometry;
}

void SceneWindow::restoreGeometryWhereItFits()
{
    const std::optional<SavedGeometry> geometry
        = savedGeometry(QByteArray::fromBase64(Settings::shared().get(mainGeometryKey).toLatin1()));
    if (!geometry)
        return;
    // Not through restoreGeometry: it refuses a record made on a screen a quarter wider or
    // narrower, so that a window left maximised came back at its first size, not maximised; it
    // moves a window less than its guess of a title bar's height below a screen's top down by that
    // guess; it leaves a window mostly off a screen there. A maximised window fills whatever screen
    // there is now; what must have a place on a screen is the place and size un-maximising gives
    // back, else that is the first size, where the window manager puts a new window. All before the
    // window is shown: the window system maps it in the state it asks for then.
    if (const std::optional<QRect> place = placeOnAScreen(geometry->normal)) {
        setGeometry(*place);
        sizeLeft_ = place->size();
    }
    if (geometry->maximized || geometry->fullScreen)
        setWindowState(geometry->fullScreen ? Qt::WindowFullScreen : Qt::WindowMaximized);
}

// `place` is where the content goes, as setGeometry() takes it: pos() is the frame's corner, and a
// window given it as its content's moved up and left by its frame at every start.
void SceneWindow::giveBackSizeLeft(const QPoint& place)
{
    // A window left at the root view's least size is held taller by the sign-in screen shown while
    // the session is restored; un-maximised, it would keep that size for good.
    if (!sizeLeft_ || (windowState() & (filling | Qt::WindowMinimized)))
        return;
    const QSize wanted = sizeLeft_->expandedTo(minimumSize());
    if (wanted == *sizeLeft_)
        sizeLeft_.reset();
    if (wanted != size())
        setGeometry(QRect(place, wanted));
}

void SceneWindow::windowStateChanged(Qt::WindowStates before)
{
    // A window manager un-maximising a window tells of the state before it gives the place back:
    // Qt still has the window where it was maximised then, and forgets the place before as it hears.
    if (windowState() & filling)
        placeBeforeFilling_ = normalGeometry().topLeft();
    else
        giveBackSizeLeft((before & filling) && placeBeforeFilling_ ? *placeBeforeFilling_ : geometry().topLeft());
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
    if (event->type() == QEvent::LayoutRequest)
        giveBackSizeLeft(geometry().topLeft());
    if (event->type() == QEvent::WindowStateChange)
        windowStateChanged(static_cast<const QWindowStateChangeEvent*>(event)->oldState());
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
