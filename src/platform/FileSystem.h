#pragma once

#include "base/Error.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <system_error>

namespace zd {

// A failure of the file system.
class FileError : public Error {
public:
    using Error::Error;
};

// File operations that fail with FileError instead of a flag, so a caller cannot overlook them.
namespace FileSystem {

// Creates the folder with any missing parents.
void makePath(const QString& folder);
// Creates the folder itself (its parent must exist) as the caller's own: false, with nothing
// done, when anything has the name already. Other failures throw FileError.
bool makeOwnFolder(const QString& folder);
QByteArray readFile(const QString& path);
// Replaces the file in one step: a reader sees the old bytes or the new ones, never a mix. The
// bytes are on the disk before the new file takes the name; it keeps the mode of the file it
// replaces. Through a symbolic link, the file the link names is replaced. Both tell a failure by
// the system's reason in Russian (a disk with no entries left for the new file among them).
void writeFileAtomically(const QString& path, const QByteArray& bytes);
// writeFileAtomically for a caller that words the failure itself: its error, none when written.
std::error_code writeAtomically(const QString& path, const QByteArray& bytes);
// Why a call of the system failed, in Russian, by its error number ("на диске не хватает места").
QString reasonOf(const std::error_code& error);
// Writes the entry at the path itself in one step: a symbolic link there is replaced by the file,
// never written through.
void replaceFile(const QString& path, const QByteArray& bytes);
// Copies a regular file over the target in one step, as replaceFile does; a failure leaves the
// target as it was. The bytes are streamed, never held in memory whole. A disk without room for
// the copy is told as copyItem tells it ("Недостаточно места на диске: нужно N, свободно M"), every
// other failure (a disk out of entries for a new file among them) with a Russian reason.
void replaceWithCopy(const QString& source, const QString& target);
// replaceWithCopy in two steps, for a caller that decides in between whether the copy is still
// wanted: the copy under a hidden name beside the target (returned), then putInPlace renames it
// over the target, or removeItem drops it.
QString copyBeside(const QString& source, const QString& target);
void putInPlace(const QString& copy, const QString& target);
// A hidden name beside `target` that nothing has: for a part written whole before it takes the
// target's name (putInPlace).
QString partNameFor(const QString& target);
// Whether anything has this name, a dangling symbolic link included.
bool itemExists(const QString& path);
// Removes a file, a link (never what it points to) or a folder with everything in it; false when
// something could not be removed. For undoing what a failed operation wrote.
bool removeItem(const QString& path);
// Copies a file, or a folder with everything in it (hidden items included, symbolic links kept as
// links), to a destination that must not exist yet. The copy is made under a hidden temporary name
// beside the destination and renamed once whole, so the destination holds the whole copy or
// nothing: a failure (a full disk, a read error) removes what was written. A copy that the disk
// has no room for is refused before it starts ("Недостаточно места на диске: нужно N, свободно M"),
// and so is told one that runs out of bytes on the way; a disk that refuses while it has the bytes
// (no entries left, a quota) is told by the system's reason. Every failure is told in Russian,
// never in the system's English.
void copyItem(const QString& source, const QString& destination);

// Writes to the disk every byte the file system that holds `path` still keeps in memory. For the
// end of an import's file work, before the store records what it wrote: the store's commit, on the
// main thread, syncs its log, and the file system makes that sync wait for all it holds unwritten,
// a gigabyte of copies included; flushed here first, off the main thread, the commit finds nothing
// to wait for, and a record never names a file that a power cut could leave short. Any thread.
// A disk that failed to write what it held (EIO, ENOSPC on a thin disk) throws FileError with the
// reason: the copies it took may be short, so the import must not record them.
void flushToDisk(const QString& path);

// The bytes free to this user on the disk that holds a folder; -1 when the disk does not say.
using FreeSpaceProbe = std::function<qint64(const QString& folder)>;
// Replaces how copyItem asks the disk for its free space (tests: a disk that is nearly full);
// an empty probe puts the system's answer back.
void setFreeSpaceProbe(FreeSpaceProbe probe);
// Whether the disk lets a new file or folder be made at a path: 0, or the error number it refuses
// with. Asked by makePath and the copies before each entry they make.
using NewEntryProbe = std::function<int(const QString& path)>;
// Replaces that answer (tests: a disk out of entries, ENOSPC while bytes are free, or a quota
// reached, EDQUOT); an empty probe lets the system alone answer.
void setNewEntryProbe(NewEntryProbe probe);
// The error number flushToDisk meets for a path, 0 to let the system flush.
using FlushProbe = std::function<int(const QString& path)>;
// Replaces that answer (tests: a disk that fails to write what it held, EIO); an empty probe lets
// the system alone answer.
void setFlushProbe(FlushProbe probe);
// "Недостаточно места на диске: нужно 300 МБ, свободно 12 МБ".
QString noSpaceText(qint64 needed, qint64 free);

} // namespace FileSystem

} // namespace zd
