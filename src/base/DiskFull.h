#pragma once

#include <QString>

namespace zd {

// Whether the disk that holds `folder` has no entry (inode) or no byte left that this user may
// take. For a failure that a library reports without the system's reason (SQLite's "cannot open",
// libarchive's missing folder): on such a disk, the disk is the reason. False when the disk does not
// say.
bool diskIsFull(const QString& folder);

} // namespace zd
