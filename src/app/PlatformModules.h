#pragma once

#include <QString>

class QWidget;

namespace zd {
struct AudioBackend;
}

namespace zd::app {

// The parts of the application that bring large libraries with them (the audio decoder and output,
// the studio's web engine) live in modules beside the program, loaded the first time they are
// needed, so that start-up loads only what the first window uses.
namespace PlatformModules {

// The folders a module is looked for in: beside the program (the build tree) and in the
// installed library folder.
QStringList folders();

// The audio backend, loaded on first use; null when its module cannot be loaded.
const AudioBackend* audioBackend();

// Starts loading the audio backend on a worker thread, so that the first file played or imported
// finds it loaded.
void loadAudioBackendInBackground();

// Registers the studio's screen; its module is loaded when the first studio section is shown.
void registerStudioScreen();

// Whether the studio's module is loaded, loading it now if it is not.
bool studioLoads();

// Makes a window compose through GL from its start with the composing module, loaded the first
// time (only where a GL context can be made: SceneWindow asks only then); nothing when the module
// cannot be loaded.
void composeFromTheStart(QWidget* window);

} // namespace PlatformModules

} // namespace zd::app
