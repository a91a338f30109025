#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace zd::RegularFile {

// Reads a file the user picked, at most `maxBytes` of it. Only a regular file is read: a FIFO or
// a device reports no real size and could be read without end, and opening it never blocks
// (the check is made on the opened file, so a swap after choosing changes nothing). None when the
// file holds more than `maxBytes`, told by its size before anything is read, or by reading one
// byte more. Throws FileError (platform/FileSystem.h) when it is no regular file or unreadable.
std::optional<QByteArray> read(const QString& path, qint64 maxBytes);

} // namespace zd::RegularFile
