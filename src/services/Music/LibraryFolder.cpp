/*
 * Moves the media library to another folder: it proves the folder writable with a throwaway file,
 * creates the layout there and only then stores the path.
 */
#include "services/Music/LibraryFolder.h"

#include "platform/FileSystem.h"
#include "services/Music/MediaLibraryService.h"

#include <QDir>
#include <QFile>
#include <QUuid>

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

namespace zd::LibraryFolder {

namespace {

// Call directly after the failed system call, before anything else can overwrite errno.
[[noreturn]] void failWithSystemReason()
{
    throw FileError(FileSystem::reasonOf(std::error_code(errno, std::generic_category())));
}

// A fresh name each attempt, so a test file left by an earlier failure never blocks this one.
void proveWritable(const QString& folder)
{
    const QString name = QStringLiteral(".crm-write-") + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    const QByteArray probe = QFile::encodeName(QDir(folder).filePath(name));
    const int file = ::open(probe.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (file < 0)
        failWithSystemReason();
    ::close(file);
    // Removal is part of the proof: a folder that allows creating but not deleting files is
    // refused too.
    if (::unlink(probe.constData()) != 0)
        failWithSystemReason();
}

} // namespace

QString change(const QString& folder)
{
    const QString chosen = QDir::cleanPath(folder);
    proveWritable(chosen);
    MediaLibraryService::makeLayout(chosen);
    // Stored last, so an exception from either step above leaves the previous library path in
    // force.
    Settings::shared().set(MediaLibraryService::libraryPathKey, chosen);
    return MediaLibraryService::root();
}

} // namespace zd::LibraryFolder
