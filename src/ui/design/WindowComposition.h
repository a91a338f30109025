#pragma once

// Whether the windows here can compose through GL, as a render-to-texture view needs (the studio's
// web view). Qt composes such a window with a GL context of its own that shares the one made for
// the whole application; where none can be made (Qt's X platform without GLX and EGL, or told to
// use none: QT_XCB_GL_INTEGRATION=none) the window got no context, and Qt crashed as it drew the
// view in it.
namespace zd::ui::WindowComposition {

// Before the application object exists: asks Qt for the context every GL context shares
// (Qt::AA_ShareOpenGLContexts), except where Qt's X platform was told to use no GL, where asking
// would only have Qt warn that it cannot make one.
void askForSharedContext();

// Whether a window here can compose: a window system (not Qt's screenless platform), the shared
// context made, and a context that shares it made current, as Qt makes one for each composing
// window. Found out once, the first time it is asked, on the main thread.
bool works();

} // namespace zd::ui::WindowComposition
