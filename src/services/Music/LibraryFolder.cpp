#include "services/Music/LibraryFolder.h"

#include "platform/FileSystem.h"
#include "services/Music/MediaLibraryService.h"

#include <QDir>
#include <QFile>
#include <QUuid>

namespace zd::LibraryFolder {

namespace {

// A fresh name each attempt, so a test file left by an earlier failure never blocks this one.
void proveWritable(const QString& folder)
{
    const QString name = QStringLiteral(".crm-write-") + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    QFile probe(QDir(folder).filePath(name));
    if (!probe.open(QIODevice::WriteOnly))
        throw FileError(probe.errorString());
    probe.close();
    if (!probe.remove())
        throw FileError(probe.errorString());
}

} // namespace

QString change(const QString& folder)
{
    const QString chosen = QDir::cleanPath(folder);
    proveWritable(chosen);
    MediaLibraryService::makeLayout(chosen);
    Settings::shared().set(MediaLibraryService::libraryPathKey, chosen);
    return MediaLibraryService::root();
}

} // namespace zd::LibraryFolder
