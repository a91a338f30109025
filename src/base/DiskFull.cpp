/*
 * Judges fullness from one statvfs query on the folder's filesystem.
 */
#include "base/DiskFull.h"

#include <QFile>

#include <sys/statvfs.h>

namespace zd {

bool diskIsFull(const QString& folder)
{
    struct statvfs disk {};
    if (::statvfs(QFile::encodeName(folder).constData(), &disk) != 0)
        return false;
    // Both counts leave out root's reserve, so f_bfree may still be positive here.
    return disk.f_favail == 0 || disk.f_bavail == 0;
}

} // namespace zd
