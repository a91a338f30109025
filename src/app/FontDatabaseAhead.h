#pragma once

#include <thread>

namespace zd::app {

// The font database is filled the first time any text is measured: fontconfig reads its
// configuration and its caches of every installed font, and Qt lists them, a fifth of the work
// before the first window. Started once the application object exists, a thread fills it while
// the program claims its folders and opens its store, and the first text finds it filled (the
// database is guarded, so a text measured meanwhile waits for it rather than fill it again). The
// thread is waited for when the returned object goes, which must be before the application object.
std::jthread fillFontDatabaseAhead();

} // namespace zd::app
