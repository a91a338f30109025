#pragma once

#include "platform/FileWorkStop.h"

#include <QMutex>
#include <QSemaphore>
#include <QThread>
#include <QWaitCondition>

#include <vector>

namespace zd::test {

// While it lives, file work (platform/FileWork.h) stops at a gate on the thread it runs on until
// the test opens it, and the threads it ran on are kept: every piece of work as it starts, or,
// held `betweenChunks`, every copy or unpacking before each chunk, its partial file made. Work that runs
// on the GUI thread is recorded and never held (holding it would hang the test instead of failing
// it). The program's end (FileWork::finish) opens the gate, as it asks the work to stop.
class FileWorkGate {
public:
    explicit FileWorkGate(FileWork::Moment holdAt = FileWork::Moment::starting);
    ~FileWorkGate();
    FileWorkGate(const FileWorkGate&) = delete;
    FileWorkGate& operator=(const FileWorkGate&) = delete;

    // Runs the event loop until a piece of work waits at the gate; false when none came within
    // the limit (none started, or it ran on the GUI thread and went through).
    bool waitForHeldWork(int limitMs = 30000);
    // The same for a piece on a thread of its own (runOnUserFiles): a screen's own work on the
    // pool (its list's loading) may come to the gate first.
    bool waitForHeldWorkOnItsOwnThread(int limitMs = 30000);
    // Lets every piece through, now and from now on.
    void open();
    // Whether any piece of work ran on the GUI thread; how many pieces came to the gate.
    bool ranOnTheGuiThread() const;
    int pieces() const;
    // How often the work asked whether to stop (between chunks, every few thousand rows).
    int asked() const;

private:
    void arrive(FileWork::Moment moment);
    void hold();
    static bool waitForHeld(QSemaphore& held, int limitMs);

    FileWork::Moment holdAt_;
    mutable QMutex lock_;
    std::vector<QThread*> threads_;
    int asked_ = 0; // under lock_
    QSemaphore held_;
    QSemaphore heldAlone_;
    QMutex gateLock_;
    QWaitCondition opened_;
    bool open_ = false;  // under gateLock_
};

} // namespace zd::test
