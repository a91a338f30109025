#include "platform/AppPaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>

namespace zd::AppPaths {

QString documentsDir()
{
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
}

QString appDataDir()
{
    // Fixed name, so that tests and the application agree whatever argv[0] was.
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    const QString dir = QDir(base).filePath(QString::fromLatin1(applicationName));
    QDir().mkpath(dir);
    return dir;
}

} // namespace zd::AppPaths
