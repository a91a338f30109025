#pragma once

#include "base/Error.h"

#include <QString>

namespace zd {

// Why an archive could not be unpacked or packed. A plain ArchiveError carries a Russian reason
// alone (never the archive library's English text); the drum-kit service reports its failures
// through the two named cases.
class ArchiveError : public Error {
public:
    enum class Kind { Reason, Ditto, MissingWorkspace };

    explicit ArchiveError(const QString& reason)
        : Error(reason)
    {
    }

    // "Ошибка архива: " followed by the reason.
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

// What one unpacking may write, so that a small archive cannot fill the disk (a "ZIP bomb").
struct ExtractLimits {
    qint64 maxBytes = 4LL * 1024 * 1024 * 1024;  // unpacked bytes in all
    qint64 maxRatio = 200;                       // unpacked bytes per byte of the archive file...
    qint64 ratioFloorBytes = 32LL * 1024 * 1024; // ...though any archive may unpack this much
    qint64 maxEntries = 200'000;                 // files, folders and links
    qint64 freeSpaceReserve = 256LL * 1024 * 1024; // left free on the destination's disk
};

// Unpacks a ZIP archive into an existing folder. Nothing is ever written outside that folder:
// an entry with an absolute path or a ".." component, a link that points outside, an entry
// that would be written through a symbolic link, and special files (devices, pipes) stop the
// unpacking with ArchiveError, and so does an entry whose name another entry of the archive took
// already (no entry replaces another). Names without the UTF-8 flag that are not valid UTF-8 read
// as CP866. Entries under "__MACOSX/" (resource forks) are skipped. An archive
// that would unpack beyond the limits stops with ArchiveError before the byte that passes them
// (an entry whose stated size passes them, before it is started), whatever its headers claim.
// Entries unpacked before a failure stay where they are; the caller removes what it must.
void extractZip(const QString& archivePath, const QString& destinationFolder, const ExtractLimits& limits = {});

// Packs a folder into a ZIP archive whose one top entry is the folder under its own name, with
// UTF-8 names. The archive replaces the destination in one step, only once it is complete, so a
// failure leaves an earlier archive there untouched. Symbolic links are never followed: a link
// whose target stays inside the folder is stored as a link, any other link is left out. The
// destination and its temporary file are left out when they lie inside the folder. Special files
// (devices, pipes, sockets) and unreadable entries stop the packing with ArchiveError.
void packFolder(const QString& folder, const QString& destination);

} // namespace Archive

} // namespace zd
