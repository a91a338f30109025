/*
 * Runs two filters on the application, both ending in quitRequested. eventFilter() looks for the
 * quit shortcut pressed on a widget inside a sheet; nativeEventFilter() reads raw X11 events and
 * is installed only on an xcb connection, after the two atoms it compares with are fetched. Each
 * returns true when it reports a request, so the event goes no further, and false otherwise.
 */
#include "app/QuitOverSheets.h"

#include "app/SceneWindow.h"

#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QWidget>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

namespace zd::app {

namespace {

xcb_atom_t internAtom(xcb_connection_t* connection, const char* name)
{
    const xcb_intern_atom_cookie_t cookie = xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name);
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookie, nullptr);
    // No reply gives XCB_ATOM_NONE; with deleteWindowAtom_ at that value closesBlockedMainWindow()
    // matches nothing. The reply is allocated by xcb and is the caller's to free.
    const xcb_atom_t atom = reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
    std::free(reply);
    return atom;
}

// A dialog modal to its own window, shown.
bool isSheet(const QWidget* window)
{
    return window && window->isWindow() && window->isVisible() && qobject_cast<const QDialog*>(window)
           && window->windowModality() == Qt::WindowModal;
}

} // namespace

QuitOverSheets::QuitOverSheets(QWidget* mainWindow, QObject* parent)
    : QObject(parent)
    , main_(mainWindow)
{
    qApp->installEventFilter(this);
    // The screenless platform answers to the X11 interface too, without a connection.
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    if (x11 && x11->connection() && QGuiApplication::platformName() == QLatin1String("xcb")) {
        protocolsAtom_ = internAtom(x11->connection(), "WM_PROTOCOLS");
        deleteWindowAtom_ = internAtom(x11->connection(), "WM_DELETE_WINDOW");
        qApp->installNativeEventFilter(this);
    }
}

QuitOverSheets::~QuitOverSheets()
{
    // qApp is null once the application object has gone. The other filter needs no removal here:
    // Qt forgets an event filter when its QObject is destroyed.
    if (qApp)
        qApp->removeNativeEventFilter(this);
}

bool QuitOverSheets::eventFilter(QObject* watched, QEvent* event)
{
    // Only a key that no shortcut took reaches the sheet: with no sheet open, the menu's own
    // "Завершить" shortcut quits.
    if (event->type() != QEvent::KeyPress
        || QKeySequence(static_cast<QKeyEvent*>(event)->keyCombination()) != SceneWindow::quitShortcut())
        return false;
    // An application-wide filter also sees the key event on its way to the QWindow, which is no
    // widget and is let through.
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget || !isSheet(widget->window()))
        return false;
    Q_EMIT quitRequested();
    return true;
}

bool QuitOverSheets::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*)
{
    if (eventType != "xcb_generic_event_t" || !closesBlockedMainWindow(message))
        return false;
    Q_EMIT quitRequested();
    return true;
}

bool QuitOverSheets::closesBlockedMainWindow(const void* message) const
{
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    // The top bit marks an event sent by another client, as the window manager's are: 0xA1 becomes
    // 0x21, which is 33, XCB_CLIENT_MESSAGE.
    if ((event->response_type & ~0x80) != XCB_CLIENT_MESSAGE || !main_ || deleteWindowAtom_ == XCB_ATOM_NONE)
        return false;
    const auto* client = static_cast<const xcb_client_message_event_t*>(message);
    if (client->format != 32 || client->type != protocolsAtom_ || client->data.data32[0] != deleteWindowAtom_)
        return false;
    if (!main_->windowHandle() || client->window != static_cast<xcb_window_t>(main_->windowHandle()->winId()))
        return false;
    // Unblocked, the close reaches the window as it always does.
    const QWidget* modal = QApplication::activeModalWidget();
    return modal && modal != main_;
}

} // namespace zd::app
