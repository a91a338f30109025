#pragma once

#include <QString>

#include <stdexcept>

namespace zd {

// Why an archive could not be unpacked (what() holds the reason in UTF-8).
class ArchiveError : public std::runtime_error {
public:
    explicit ArchiveError(const QString& reason)
        : std::runtime_error(reason.toStdString())
        , reason_(reason)
    {
    }
    const QString& reason() const { return reason_; }

private:
    QString reason_;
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
