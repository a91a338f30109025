#pragma once

class QWidget;

// Holds a hidden render-to-texture widget (QOpenGLWidget) in a window, so that Qt makes the window
// for composing through GL from its start. It brings Qt's GL libraries, so the application loads it
// as the module `libzadudozere-compose.so`, only where a GL context can be made
// (app/SceneWindow, app/PlatformModules).
extern "C" void zd_compose_from_the_start(QWidget* window);
