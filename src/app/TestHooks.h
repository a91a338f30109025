#pragma once

class QApplication;

namespace zd::app {

// Only when the environment variable ZADUDOZERE_TEST_HOOKS is "1" (the tests that start the real
// program): every window and dialog shown is reported on standard error, and message boxes are
// dismissed at once, so that a run without a screen never waits for a click. The closing script
// (ZADUDOZERE_TEST_CLOSE) and the background script (ZADUDOZERE_TEST_BACKGROUND, which reports when
// the main window comes back to the front) are described with their classes. With
// ZADUDOZERE_TEST_MODULES set to "1" it also reports whether its modules load, and probes the audio
// file that ZADUDOZERE_TEST_PROBE names through the audio one.
void installTestHooksIfAsked(QApplication& application);

} // namespace zd::app
