/*
 * Stores a workspace's bytes under a name not yet taken in the folder, picking the name first and
 * then awaiting the write.
 */
#include "services/Cloud/ConflictCopy.h"

#include "platform/FileSystem.h"
#include "services/Cloud/WorkspaceCapture.h"

#include <QDateTime>
#include <QDir>

namespace zd::ConflictCopy {

QString freeName(const QString& folder)
{
    const QString stem = QStringLiteral("Conflict-") + QString::number(QDateTime::currentSecsSinceEpoch());
    QString name = stem + QStringLiteral(".json");
    // Copies made within the same second share a stem, so the clock alone cannot keep names apart.
    for (int n = 2; FileSystem::itemExists(QDir(folder).filePath(name)); ++n)
        name = stem + QStringLiteral("-%1.json").arg(n);
    return name;
}

QCoro::Task<QString> keep(QString folder, QByteArray canonical)
{
    const QString name = freeName(folder);
    auto writing = WorkspaceCapture::write(QDir(folder).filePath(name), std::move(canonical));
    co_await writing;
    co_return name;
}

} // namespace zd::ConflictCopy
