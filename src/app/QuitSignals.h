#pragma once

#include <QObject>

#include <memory>

class QSocketNotifier;

namespace zd::app {

// The signals by which the desktop session, `kill` or the terminal (Ctrl+C, a closed terminal)
// end a program, SIGTERM, SIGINT and SIGHUP, as a request to quit: a signal handler may do next to
// nothing, so it writes one byte into a socket pair, and the main loop, which watches the other
// end, reports `quitRequested` there. Quitting then goes the way "Завершить" goes, saving
// everything first, instead of ending the process where it stands and losing what was typed.
// One per process; destroying it gives the signals their default action back.
class QuitSignals : public QObject {
    Q_OBJECT
public:
    explicit QuitSignals(QObject* parent = nullptr);
    ~QuitSignals() override;

Q_SIGNALS:
    void quitRequested(int signal);

private:
    void drain();

    std::unique_ptr<QSocketNotifier> notifier_;
};

} // namespace zd::app
