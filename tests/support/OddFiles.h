#pragma once

#include <QString>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace zd::test {

// Paths a user may pick that lead to no regular file, made for a test: false when the system
// would not make one.
bool makeLink(const QString& path, const QString& target);
bool makeFifo(const QString& path);
// A Unix socket's entry in the folder (the socket itself closed): opening it fails.
bool makeSocketEntry(const QString& path);

// What a user may pick in a lead screen, made in a folder: a regular file holding `content`, a
// link to it the user keeps it behind, a link to /dev/zero, a FIFO nobody writes to, a folder, and
// a second regular file holding `content` to grow while it is read (GrowsWhenRead).
struct Picks {
    QString regular, link, zero, fifo, folder, growing;
};
// Empty paths when the system would not make them.
Picks makePicks(const QString& folder, const QByteArray& content);

// What a lead screen says for each pick but the plain file, its error texts after `errorPrefix`
// ("Ошибка: ", "Ошибка импорта: "); the link to the file brings its one row in.
struct PickCase {
    const char* kind;
    QString path;
    QString message;
};
std::vector<PickCase> pickCases(const Picks& picks, const QString& errorPrefix);

// A FIFO nobody writes to: should a reader wait for a writer after all, one comes after `ms` and
// goes at once, so that the reader sees the end of the FIFO and the test fails instead of hanging.
class FifoWriterLater {
public:
    FifoWriterLater(QString path, int ms);
    ~FifoWriterLater();
    FifoWriterLater(const FifoWriterLater&) = delete;
    FifoWriterLater& operator=(const FifoWriterLater&) = delete;
    // Whether the writer had to come.
    bool came() const;

private:
    QString path_;
    mutable std::mutex lock_;
    std::condition_variable gone_;
    bool ending_ = false;
    bool came_ = false;
    std::thread writer_;
};

// While it lives, the file at `path` grows to `bytes` (a hole: no room taken on the disk) the first
// time file work asks whether to stop, which the reading of a picked file does before its first
// megabyte: a file that grows after its size was checked.
class GrowsWhenRead {
public:
    GrowsWhenRead(const QString& path, qint64 bytes);
    ~GrowsWhenRead();
    GrowsWhenRead(const GrowsWhenRead&) = delete;
    GrowsWhenRead& operator=(const GrowsWhenRead&) = delete;
    bool grew() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

// While it lives, the file at `path` cannot be read by this process: no permissions for anyone,
// and a process of the administrator, which would read it all the same, acts as an ordinary user.
class Unreadable {
public:
    explicit Unreadable(const QString& path);
    ~Unreadable();
    Unreadable(const Unreadable&) = delete;
    Unreadable& operator=(const Unreadable&) = delete;

private:
    QString path_;
    bool wasAdministrator_ = false;
};

} // namespace zd::test
