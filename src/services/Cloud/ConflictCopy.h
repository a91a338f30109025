#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>

namespace zd::ConflictCopy {

// "Conflict-<seconds>.json" in `folder`, or with "-2", "-3", ... when that name is taken: a copy
// never replaces an earlier one, which may be the only one left of a workspace.
QString freeName(const QString& folder);

// Keeps a workspace's canonical bytes in a new copy in `folder`, written on the file-work threads;
// returns the copy's name. Throws FileError.
QCoro::Task<QString> keep(QString folder, QByteArray canonical);

} // namespace zd::ConflictCopy
