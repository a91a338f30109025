#pragma once

#include "platform/FileWorkStop.h"

#include <QMutex>
#include <QWaitCondition>

namespace zd::test {

// While it lives, the reading of a picked file stalls as on a drive that stopped answering: the
// drive serves the first `servedChunks` chunks, then the thread that reads is held before its next
// one, whatever the program's end or a stop asks, until the test lets it go (file work,
// platform/FileWork.h, asks between chunks whether to stop; the hold sits in that question). A
// test that forgets to let go fails instead of hanging: the read comes back after `limitMs`.
// Held `at` the start of work on the user's files (FileWork::runOnUserFiles) instead, it stands
// for a call that blocks at once (a sync).
class StalledRead {
public:
    explicit StalledRead(int servedChunks = 1, int limitMs = 20000, FileWork::Moment at = FileWork::Moment::betweenChunks);
    ~StalledRead();
    StalledRead(const StalledRead&) = delete;
    StalledRead& operator=(const StalledRead&) = delete;

    // Runs the event loop until a read is held; false when none came within the limit.
    bool waitForStall(int limitMs = 30000);
    // Whether a read is held now.
    bool holding() const;
    // Lets the read come back, and waits for the work left behind to end: true when it did.
    bool letGo();

private:
    void arrive(FileWork::Moment moment);

    const int servedChunks_;
    const int limitMs_;
    const FileWork::Moment at_;
    mutable QMutex lock_;
    QWaitCondition changed_;
    int chunks_ = 0;       // under lock_
    bool holding_ = false; // under lock_
    bool letGo_ = false;   // under lock_
};

// The program's end as the tests look at the library after it: FileWork::finish(), then the
// removal of the parts it left behind, which the end itself waits for only a while (the library
// may be on a drive that stopped answering too) and a loaded machine may take longer over.
void endFileWork();

} // namespace zd::test
