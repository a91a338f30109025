#pragma once

#include <QString>

namespace zd {

// Holds a folder for this process alone while the object lives: an advisory lock of the kernel
// (flock) on the folder itself, which goes with the process however it ends, so a killed program
// never leaves it behind, and which needs no room on the disk and no write access, so a full or
// read-only folder is guarded too. Where the folder's file system cannot lock a folder (a network
// share), the lock file `fileName` inside it carries the lock instead.
class FolderLock {
public:
    enum class Outcome {
        held,          // this process holds the folder now
        heldElsewhere, // another process holds it
        unsupported,   // the folder cannot be made or locked at all; nothing is guarded
    };

    FolderLock(QString folder, QString fileName);
    ~FolderLock();
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

    // Makes the folder when missing and tries to take it; never waits.
    Outcome acquire();
    bool held() const { return descriptor_ >= 0; }

private:
    QString folder_;
    QString fileName_;
    int descriptor_ = -1;
};

} // namespace zd
