#pragma once

#include "base/Error.h"

#include <QString>

namespace zd {

// Why an archive could not be unpacked.
class ArchiveError : public Error {
public:
    using Error::Error;
};

namespace Archive {

// Unpacks a ZIP archive into an existing folder. Nothing is ever written outside that folder:
// an entry with an absolute path or a ".." component, a link that points outside, an entry
// that would be written through a symbolic link, and special files (devices, pipes) stop the
// unpacking with ArchiveError. Entries under "__MACOSX/" (resource forks) are skipped.
// Entries unpacked before a failure stay where they are.
void extractZip(const QString& archivePath, const QString& destinationFolder);

} // namespace Archive

} // namespace zd
