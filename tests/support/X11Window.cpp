/*
 * Asks the X server about atoms and windows over a given xcb connection. Each query sends its
 * request and waits for the answer in one expression. Replies are allocated by xcb and freed here,
 * and a failed query becomes an empty value: no atom, no names or a null rectangle.
 */
#include "support/X11Window.h"

#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>

#include <cstdlib>
#include <cstring>

namespace zd::test {

xcb_connection_t* x11Connection()
{
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || QGuiApplication::platformName() != QLatin1String("xcb"))
        return nullptr;
    return x11->connection();
}

xcb_atom_t internAtom(xcb_connection_t* connection, const char* name)
{
    // The 0 asks for the atom to be created when it does not exist, so XCB_ATOM_NONE comes back
    // only when the request fails.
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t value = reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
    std::free(reply);
    return value;
}

QStringList netWmState(xcb_connection_t* connection, xcb_window_t window)
{
    // The length is counted in units of 32 bits, so at most 64 atoms are read.
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, window, internAtom(connection, "_NET_WM_STATE"), XCB_ATOM_ATOM, 0, 64),
        nullptr);
    QStringList names;
    if (reply) {
        const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply));
        // The value's length is in bytes: 12 bytes hold three atoms of four bytes.
        for (int i = 0; i < xcb_get_property_value_length(reply) / int(sizeof(xcb_atom_t)); ++i) {
            xcb_get_atom_name_reply_t* name = xcb_get_atom_name_reply(connection, xcb_get_atom_name(connection, atoms[i]), nullptr);
            if (name) {
                names << QString::fromLatin1(xcb_get_atom_name_name(name), xcb_get_atom_name_name_length(name));
                std::free(name);
            }
        }
        std::free(reply);
    }
    names.sort();
    return names;
}

QRect xWindowGeometry(xcb_connection_t* connection, xcb_window_t window)
{
    xcb_get_geometry_reply_t* reply = xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr);
    // X gives the place relative to the parent window, which can be a window manager's frame
    // instead of the screen.
    const QRect geometry = reply ? QRect(reply->x, reply->y, reply->width, reply->height) : QRect();
    std::free(reply);
    return geometry;
}

} // namespace zd::test
