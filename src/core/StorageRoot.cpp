/*
 * Works out the storage root's path afresh on each call, from the platform's Documents folder.
 */
#include "core/StorageRoot.h"

#include "platform/AppPaths.h"
#include "platform/FileSystem.h"

#include <QDir>

namespace zd::StorageRoot {

QString location()
{
    const QString documents = AppPaths::documentsDir();
    // Refused before makePath(), which would otherwise create a relative path under the working
    // directory.
    if (documents.isEmpty() || !QDir::isAbsolutePath(documents))
        throw FileError(QStringLiteral("Не удалось найти папку «Документы»"));
    FileSystem::makePath(documents);
    return QDir(documents).filePath(QStringLiteral("VELMORA CRM Library"));
}

} // namespace zd::StorageRoot
