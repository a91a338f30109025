#pragma once

#include <QRect>
#include <QStringList>

#include <xcb/xcb.h>

class QWindow;

namespace zd::test {

// The X connection of the application when it runs on the X11 platform; null on any other.
xcb_connection_t* x11Connection();

xcb_atom_t internAtom(xcb_connection_t* connection, const char* name);

// The atoms of an X window's _NET_WM_STATE, by name and sorted: the state it asked the window
// manager for.
QStringList netWmState(xcb_connection_t* connection, xcb_window_t window);

// The X window's own place and size: without a window manager to maximise it, those it was mapped
// at, which un-maximising gives back.
QRect xWindowGeometry(xcb_connection_t* connection, xcb_window_t window);

} // namespace zd::test
