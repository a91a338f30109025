#pragma once

class QNetworkAccessManager;
class QObject;

// Network managers that live as long as the program and still end cleanly with it.
//
// A manager sends its HTTP on a thread of its own, which frees what it holds for a request (the
// request's half on that thread) only by handling events. Qt hands no thread an event once the
// application object has begun its last step, so a manager owned by the application object, or a
// static one, went after that: whatever its thread still held for a request that had just ended,
// or was still running, was never freed, and a reply still running was deleted without finishing,
// leaving the coroutine that awaited it suspended for ever.
namespace zd::ApplicationNetwork {

// A manager that goes inside the application's end, while events still flow, unless it has gone
// before with `owner` (if given). There its replies still running are aborted first, so whatever
// awaits them ends now with a cancelled transfer, rather than never; then it goes with its thread.
// Main thread only.
QNetworkAccessManager* make(QObject* owner = nullptr);

} // namespace zd::ApplicationNetwork
