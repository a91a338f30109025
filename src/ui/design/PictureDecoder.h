#pragma once

#include "ui/design/PictureReader.h"

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

#include <chrono>
#include <optional>

// Every picture from outside (covers, avatars, previews, the profile photo, a kit's cover file) is
// decoded in a helper process of the program's own, `zadudozere-picture-decoder`, never in the
// program: the system's image libraries are where the program is weakest. The helper is started
// once and loads the image plugins; each picture gets a process forked from it, which decodes that
// picture alone and ends (a few are forked ahead and wait for their pictures). Before it reads the picture it takes limits the kernel enforces (address
// space, CPU time, a timer, no files, no core) and a seccomp filter that leaves it its socket, its
// memory and its threads; the program stops waiting at the deadline (closing the socket) and the
// process's own timer ends it. A crash, a kill or a limit reached is a picture that cannot be read
// (a null image); the program goes on, and a helper that went is started again.
//
// Our own checks of the first bytes (the format by its signature, a JPEG's scans, a GIF's first
// frame) refuse a picture before any helper is asked. A picture whose header claims a small canvas
// in few bytes is small: small pictures may use helpers the others never take, so a small photo
// never waits behind slow pictures.
//
// Blocking: called on a picture thread (PictureThread), never on the GUI thread. A reading
// abandoned meanwhile (PictureReader::AbandonWhen) kills its helper and gives nothing.
namespace zd::ui::PictureDecoder {

// The most bytes a picture handed to the helper may have (a kit's cover file; pictures by address
// and attachments have lower bounds of their own).
inline constexpr qint64 maxInputBytes = qint64(64) * 1024 * 1024;
// What the helper may map beyond what it holds before the picture arrives (its libraries and the
// picture's bytes): the decoder's whole allowance, PictureReader's estimate included.
inline constexpr qint64 helperMemoryBytes = qint64(300) * 1024 * 1024;
// Pictures that are not small decoded at once, and room kept for small ones besides.
inline constexpr int largeAtOnce = 3;
inline constexpr int keptForSmall = 2;
// A small picture: at most this many bytes and a claimed canvas of at most this many pixels.
inline constexpr qint64 smallBytes = 1024 * 1024;
inline constexpr qint64 smallPixels = 4'000'000;

// The CPU time a picture's process may spend (1.5 s, so that with our own checks in front a
// picture is read or refused within 2 s on a machine that is not busy). Builds with the
// sanitizers run several times slower, so they allow more.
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
// PictureReader::read() of a picture, in a helper; the image alone is fitting() and filling().
Decoded read(const QByteArray& bytes, PictureReader::Shape shape, const QSize& size);

// PictureReader's fitting() and filling() of a picture, in a helper.
QImage fitting(const QByteArray& bytes, const QSize& bound);
QImage filling(const QByteArray& bytes, const QSize& size);
// A picture file's fill (at most maxInputBytes, else nothing).
QImage filling(const QString& path, const QSize& size);

// The helper's program: `zadudozere-picture-decoder` beside the program or in the folder its
// modules are installed to. Tests and benchmarks name the one in the build tree.
QString program();
void setProgram(const QString& path);

// How many pictures are being decoded now, each by a process of its own.
int atWork();

// Ends the helper (at the program's end; the pictures' processes end with their abandoned
// readings, or by their timers). Pictures asked for afterwards start it again.
void finish();

} // namespace zd::ui::PictureDecoder
