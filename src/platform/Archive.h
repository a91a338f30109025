#pragma once

#include "base/Error.h"

#include <QString>

namespace zd {

// Why an archive could not be unpacked or packed. A plain ArchiveError carries the archive
// library's reason alone; the drum-kit service reports its failures through the two named cases.
class ArchiveError : public Error {
public:
    enum class Kind { Reason, Ditto, MissingWorkspace };

    explicit ArchiveError(const QString& reason)
        : Error(reason)
    {
    }

    // "Ошибка архива: " followed by the archive library's reason.
    static ArchiveError ditto(const QString& reason)
    {
        return { Kind::Ditto, QStringLiteral("Ошибка архива: ") + reason };
    }
    static ArchiveError missingWorkspace()
    {
        return { Kind::MissingWorkspace, QStringLiteral("Рабочая папка драм-кита не найдена.") };
    }

    Kind kind() const { return kind_; }

private:
    ArchiveError(Kind kind, const QString& message)
        : Error(message)
        , kind_(kind)
    {
    }

    Kind kind_ = Kind::Reason;
};

namespace Archive {

// Unpacks a ZIP archive into an existing folder. Nothing is ever written outside that folder:
// an entry with an absolute path or a ".." component, a link that points outside, an entry
// that would be written through a symbolic link, and special files (devices, pipes) stop the
// unpacking with ArchiveError. Entries under "__MACOSX/" (resource forks) are skipped.
// Entries unpacked before a failure stay where they are.
void extractZip(const QString& archivePath, const QString& destinationFolder);

// Packs a folder into a ZIP archive whose one top entry is the folder under its own name, with
// UTF-8 names. The archive replaces the destination in one step, only once it is complete, so a
// failure leaves an earlier archive there untouched. Symbolic links are never followed: a link
// whose target stays inside the folder is stored as a link, any other link is left out. The
// destination and its temporary file are left out when they lie inside the folder. Special files
// (devices, pipes, sockets) and unreadable entries stop the packing with ArchiveError.
void packFolder(const QString& folder, const QString& destination);

} // namespace Archive

} // namespace zd
