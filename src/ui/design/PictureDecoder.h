#pragma once

#include "base/Sanitizers.h"
#include "ui/design/PictureReader.h"

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>
#include <QUrl>

#include <chrono>
#include <optional>

// Every picture from outside (covers, avatars, previews, the profile photo, a kit's cover file) is
// decoded in a helper process of the program's own, `zadudozere-picture-decoder`, never in the
// program: the system's image libraries are where the program is weakest. The helper is started
// once, at the program's start, and loads the image plugins; it forks the processes that read the
// pictures, a few of them, each of which reads many pictures of one origin (see Origin) one after
// another, and is stopped (SIGSTOP) while it waits for its next one: whatever a picture left
// running in it spends no CPU between pictures, and its next picture's deadline bounds it once it
// is continued. A process takes its limits the kernel enforces (address space, CPU time, no files,
// no core) and a seccomp filter that leaves it its socket, its memory, its threads and signals to
// itself alone before it reads any picture, in namespaces of its own where the kernel allows (it
// sees no other process and no network); each picture has its CPU deadline, and the program stops
// waiting at the deadline on the wall clock and ends the process. A crash, a kill or a limit
// reached is a picture that cannot be read (a null image) and ends that process alone; the program
// goes on, with another process forked in its place (and the helper started again should it have
// gone).
//
// Our own checks of the first bytes (the format by its signature, a JPEG's scans, a GIF's first
// frame) refuse a picture before any helper is asked. A picture whose header claims a small canvas
// in few bytes is small: small pictures may use processes the others never take, so a small photo
// never waits behind slow pictures.
//
// Blocking: called on a picture thread (PictureThread), never on the GUI thread. A reading
// abandoned meanwhile (PictureReader::AbandonWhen) ends its process and gives nothing.
namespace zd::ui::PictureDecoder {

// The most bytes a picture handed to the helper may have (a kit's cover file; pictures by address
// and attachments have lower bounds of their own).
inline constexpr qint64 maxInputBytes = qint64(64) * 1024 * 1024;
// What a picture's process may map beyond what it holds before its first picture (its libraries)
// and the largest picture's bytes: the decoder's whole allowance, PictureReader's estimate
// included. The process takes it as its address-space limit once, at its start.
inline constexpr qint64 helperMemoryBytes = qint64(300) * 1024 * 1024;
// Pictures that are not small decoded at once, and room kept for small ones besides.
inline constexpr int largeAtOnce = 3;
inline constexpr int keptForSmall = 2;
// Processes kept, reading a picture or waiting for one: one for each picture decoded at once, and
// one more forked ahead.
inline constexpr int processesKept = largeAtOnce + keptForSmall + 1;
// A small picture: at most this many bytes and a claimed canvas of at most this many pixels.
inline constexpr qint64 smallBytes = 1024 * 1024;
inline constexpr qint64 smallPixels = 4'000'000;

// The CPU time a picture may take in its process (1.5 s, so that with our own checks in front a
// picture is read or refused within 2 s on a machine that is not busy). Builds with the
// sanitizers run several times slower, so they allow more.
#if defined(ZD_ADDRESS_SANITIZER)
inline constexpr std::chrono::milliseconds standardDeadline { 10000 };
#else
inline constexpr std::chrono::milliseconds standardDeadline { 1500 };
#endif
std::chrono::milliseconds deadline();
// The program waits for a picture this many times the deadline on the wall clock (a busy machine
// slows a picture, never refuses it), then ends its process.
inline constexpr int wallClockFactor = 4;
// Tests put another deadline in its place, and may wait longer on the wall clock (nothing: the
// usual ones again).
void setDeadline(std::optional<std::chrono::milliseconds> deadline, int waitFactor = wallClockFactor);

// How a picture's reading ended: a picture; none (our checks or the decoder refused it); its
// process spent the deadline's CPU time; or it ended otherwise (a crash, a limit reached, the
// program's wait ran out, the reading abandoned).
enum class Outcome { Read, Refused, OutOfTime, Failed };
struct Decoded {
    QImage image;
    Outcome outcome = Outcome::Failed;
};
// A process reads at most this many pictures, and none after one it did not read (refused, out of
// its time, or worse), before another takes its place: a picture that took a decoder over keeps
// it for that process's share at most, and a decoder left in a bad state by one goes. A share of
// a few feeds' worth: each replacement (a fork, the new process's first pages, the old one's end)
// slows the pictures read beside it, and at 32 a grid of avatars paid for two of them.
inline constexpr int picturesPerProcess = 128;

// Where a picture came from. A process reads the pictures of one origin only: a picture that took
// its decoder over sees and answers the later pictures of its origin (a host could have sent them
// in their place anyway), and none of another's. An address's origin is its scheme, host and port
// (the avatars and attachments of the account's server share the server's); a file of the user's
// is an origin of its own (a kit's cover came from wherever the kit came from); and a picture read
// alone has a process that read none before and reads none after, for one whose decoded pixels
// leave the machine (the profile photo is uploaded), so that no process a picture took over can
// hand back another picture it saw instead.
class Origin {
public:
    static Origin ofAddress(const QUrl& address);
    static Origin ofFile(const QString& path);
    static Origin alone();

    bool isAlone() const { return alone_; }
    // The same for pictures of one origin, and never for two; empty for one read alone.
    const QString& key() const { return key_; }

private:
    Origin(QString key, bool alone);

    QString key_;
    bool alone_ = false;
};

// PictureReader::read() of a picture, in a helper; the image alone is fitting() and filling().
Decoded read(const QByteArray& bytes, PictureReader::Shape shape, const QSize& size, const Origin& origin);

// PictureReader's fitting() and filling() of a picture, in a helper.
QImage fitting(const QByteArray& bytes, const QSize& bound, const Origin& origin);
QImage filling(const QByteArray& bytes, const QSize& size, const Origin& origin);
// A picture file's fill (at most maxInputBytes, else nothing), the file its origin.
QImage filling(const QString& path, const QSize& size);

// The helper's program: `zadudozere-picture-decoder` beside the program or in the folder its
// modules are installed to. Tests and benchmarks name the one in the build tree.
QString program();
void setProgram(const QString& path);

// Whether the helper gives its processes namespaces of their own where the kernel allows (the
// default). Tests turn it off to hold the fallback, the filter and limits alone; the helper
// started next follows it.
void setNamespaces(bool wanted);

// How many pictures are being decoded now, each by a process of its own, and how many wait for
// room to be.
int atWork();
int waitingForRoom();

// Starts the helper and a process ready for the first picture, without waiting for either: called
// off the GUI thread at the program's start, so that the first picture finds them started.
void prepare();

// Ends the helper and the pictures' processes (at the program's end; those reading a picture end
// with their abandoned readings). Pictures asked for afterwards start it again.
void finish();

} // namespace zd::ui::PictureDecoder
