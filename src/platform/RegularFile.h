#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

namespace zd::RegularFile {

// Reads a file the user picked, at most `maxBytes` of it. Only a regular file is read, whatever a
// link the user picked leads to: a FIFO or a device reports no real size and could be read without
// end, and opening it never blocks (the check is made on the opened file, so a swap after choosing
// changes nothing). None when the file holds more than `maxBytes`, told by its size before
// anything is read, or by reading one byte more: a file that grows while it is read stops at the
// bound. `betweenChunks` is called before each megabyte is read and may throw to stop the reading
// (the program's end, an import cancelled). Throws FileError (platform/FileSystem.h), in Russian,
// when it is no regular file or unreadable.
std::optional<QByteArray> read(const QString& path, qint64 maxBytes, const std::function<void()>& betweenChunks = {});

} // namespace zd::RegularFile
