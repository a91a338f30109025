#pragma once

#include <QByteArray>
#include <QString>

#include <stdexcept>

namespace zd {

// A failure of the file system, with the text shown to the user (what() holds it in UTF-8).
class FileError : public std::runtime_error {
public:
    explicit FileError(const QString& message)
        : std::runtime_error(message.toStdString())
        , message_(message)
    {
    }
    const QString& message() const { return message_; }

private:
    QString message_;
};

// File operations that fail with FileError instead of a flag, so a caller cannot overlook them.
namespace FileSystem {

// Creates the folder with any missing parents.
void makePath(const QString& folder);
QByteArray readFile(const QString& path);
// Replaces the file in one step: a reader sees the old bytes or the new ones, never a mix.
void writeFileAtomically(const QString& path, const QByteArray& bytes);
// Whether anything has this name, a dangling symbolic link included.
bool itemExists(const QString& path);
// Copies a file, or a folder with everything in it (hidden items included, symbolic links kept as
// links), to a destination that must not exist yet.
void copyItem(const QString& source, const QString& destination);

} // namespace FileSystem

} // namespace zd
