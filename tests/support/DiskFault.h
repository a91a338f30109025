#pragma once

#include <QString>

#include <optional>

namespace zd::test {

// A disk that refuses, as the operating system does it: while one lives, the calls of SQLite's
// own unix VFS fail with the errno a full disk, a read-only folder or a failing disk gives, so
// SQLite maps them as it would on a real one. It also works as root, whom chmod does not stop.
// `killedWhileWriting` ends the process with SIGKILL at its second write of a file's content, for a
// child process that stands for one killed half-way through writing a file. One at a time; main
// thread only.
class DiskFault {
public:
    enum class Mode { fullDisk, readOnly, failingDisk, killedWhileWriting, stalledDisk };

    explicit DiskFault(Mode mode);
    ~DiskFault();
    DiskFault(const DiskFault&) = delete;
    DiskFault& operator=(const DiskFault&) = delete;
};

// A disk that stopped answering, as a network drive does: while one lives and holds, every read
// SQLite makes of a file off the thread that made it (the test's own) is held until the test lets
// go, whatever a stop or the program's end asks. A test that forgets to let go fails instead of
// hanging: the reads come back after `limitMs`. The reads held are all let go before it goes.
class StalledDisk {
public:
    explicit StalledDisk(int limitMs = 20000);
    ~StalledDisk();
    StalledDisk(const StalledDisk&) = delete;
    StalledDisk& operator=(const StalledDisk&) = delete;

    // Runs the event loop until a read is held; false when none came within the limit.
    bool waitForStall(int limitMs = 30000);
    // Whether a read is held now.
    bool holding() const;
    // Lets every read come back, now and from now on.
    void letGo();

private:
    DiskFault fault_;
};

// A folder (and the files in it) that may not be written: chmod where that stops the user, else
// (as root) the same refusal injected where SQLite meets the operating system. Restored when it
// goes.
class ReadOnlyFolder {
public:
    explicit ReadOnlyFolder(const QString& folder);
    ~ReadOnlyFolder();
    ReadOnlyFolder(const ReadOnlyFolder&) = delete;
    ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;

private:
    void setWritable(bool writable);

    QString folder_;
    std::optional<DiskFault> fault_;
};

} // namespace zd::test
