#pragma once

#include <QMutex>
#include <QSemaphore>
#include <QThread>
#include <QWaitCondition>

#include <vector>

namespace zd::test {

// While it lives, every piece of file work (platform/FileWork.h) stops at a gate on the thread it
// runs on until the test opens it, and the threads it ran on are kept. Work that runs on the GUI
// thread is recorded and never held (holding it would hang the test instead of failing it).
class FileWorkGate {
public:
    FileWorkGate();
    ~FileWorkGate();
    FileWorkGate(const FileWorkGate&) = delete;
    FileWorkGate& operator=(const FileWorkGate&) = delete;

    // Runs the event loop until a piece of work waits at the gate; false when none came within
    // the limit (none started, or it ran on the GUI thread and went through).
    bool waitForHeldWork(int limitMs = 30000);
    // Lets every piece through, now and from now on.
    void open();
    // Whether any piece of work ran on the GUI thread; how many pieces came to the gate.
    bool ranOnTheGuiThread() const;
    int pieces() const;

private:
    void arrive();

    mutable QMutex lock_;
    std::vector<QThread*> threads_;
    QSemaphore held_;
    QMutex gateLock_;
    QWaitCondition opened_;
    bool open_ = false;  // under gateLock_
};

} // namespace zd::test
