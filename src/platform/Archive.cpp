#include "platform/Archive.h"

#include "base/DiskFull.h"
#include "platform/ArchiveReason.h"
#include "platform/FileWorkStop.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QStorageInfo>
#include <QSet>
#include <QStringDecoder>
#include <QStringList>

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <cerrno>
#include <exception>
#include <memory>
#include <system_error>
#include <thread>

#include <sched.h>
#include <unistd.h>

namespace zd::Archive {

namespace {

using ArchivePtr = std::unique_ptr<struct archive, int (*)(struct archive*)>;

// What is left of the limits as the unpacking goes. The archive's own size and the disk's free
// space are taken once, at the start.
class Budget {
public:
    Budget(const ExtractLimits& limits, qint64 archiveBytes, qint64 freeBytes)
        : limits_(limits)
        , ratioBytes_(std::max(limits.ratioFloorBytes, std::min(archiveBytes, limits.maxBytes) * limits.maxRatio))
        , freeBytes_(freeBytes)
        , spaceBytes_(freeBytes < 0 ? -1 : std::max<qint64>(freeBytes - limits.freeSpaceReserve, 0))
    {
    }

    void countEntry()
    {
        if (++entries_ > limits_.maxEntries)
            throw ArchiveError(QStringLiteral("в архиве больше %1 записей, распаковка остановлена")
                                   .arg(QLocale(QLocale::Russian).toString(limits_.maxEntries)));
    }

    // Refuses `bytes` more before they are written, naming the tightest limit they would pass.
    void check(qint64 bytes) const
    {
        qint64 allowed = std::min(limits_.maxBytes, ratioBytes_);
        if (spaceBytes_ >= 0)
            allowed = std::min(allowed, spaceBytes_);
        if (written_ + std::max<qint64>(bytes, 0) <= allowed)
            return;
        if (allowed == spaceBytes_)
            throw ArchiveError(QStringLiteral("на диске не хватит места для распаковки (свободно %1)")
                                   .arg(Reason::sizeText(freeBytes_)));
        if (allowed == limits_.maxBytes)
            throw ArchiveError(QStringLiteral("распакованные файлы заняли бы больше %1, распаковка остановлена, "
                                              "чтобы не заполнить диск")
                                   .arg(Reason::sizeText(limits_.maxBytes)));
        throw ArchiveError(QStringLiteral("распакованные файлы больше архива более чем в %1 раз (похоже на ZIP-бомбу), "
                                          "распаковка остановлена")
                               .arg(limits_.maxRatio));
    }

    void take(qint64 bytes)
    {
        check(bytes);
        written_ += bytes;
    }

private:
    ExtractLimits limits_;
    qint64 ratioBytes_;
    qint64 freeBytes_;   // -1: the disk did not say
    qint64 spaceBytes_;  // what may be written of it; -1 as well
    qint64 written_ = 0;
    qint64 entries_ = 0;
};

// A name as the archive stores it. Names flagged as UTF-8, and unflagged ones that are valid
// UTF-8 (what Linux and macOS archivers write), read as UTF-8; any other unflagged name is what
// the archiver built into a Russian Windows writes: the DOS code page CP866. Read through the
// locale instead, every Cyrillic letter of it became one replacement character, and "Кик 01.wav"
// and "Бас 01.wav" turned into the same name.
QString nameText(const char* utf8, const char* raw)
{
    if (utf8)
        return QString::fromUtf8(utf8);
    if (!raw)
        return {};
    const QByteArrayView bytes(raw);
    QStringDecoder strict(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = strict.decode(bytes);
    if (!strict.hasError())
        return text;
    QStringDecoder dos("IBM866", QStringDecoder::Flag::Stateless);
    return dos.isValid() ? dos.decode(bytes) : QString::fromLocal8Bit(raw);
}

QString entryPath(struct archive_entry* entry)
{
    return nameText(archive_entry_pathname_utf8(entry), archive_entry_pathname(entry));
}

QString linkTarget(const char* utf8, const char* raw)
{
    return nameText(utf8, raw);
}

// A name that stays below the folder it is resolved in: relative, and never stepping up.
bool staysInside(const QString& path)
{
    if (path.isEmpty() || path.startsWith(u'/'))
        return false;
    const QStringList parts = path.split(u'/');
    return !parts.contains(QStringLiteral(".."));
}

bool isResourceFork(const QString& path)
{
    return path == QLatin1String("__MACOSX") || path.startsWith(QLatin1String("__MACOSX/"));
}

// Refuses an entry that could reach outside the destination, before anything is written for it.
void checkEntry(struct archive_entry* entry, const QString& path)
{
    if (!staysInside(path))
        throw ArchiveError(QStringLiteral("запись «%1» указывает за пределы папки распаковки").arg(path));
    if (const char* hardlink = archive_entry_hardlink(entry)) {
        const QString target = linkTarget(archive_entry_hardlink_utf8(entry), hardlink);
        if (!staysInside(target))
            throw ArchiveError(QStringLiteral("жёсткая ссылка «%1» указывает за пределы папки распаковки").arg(path));
        return;
    }
    switch (archive_entry_filetype(entry)) {
    case AE_IFREG:
    case AE_IFDIR:
        return;
    case AE_IFLNK: {
        // A target without ".." that is not absolute resolves below its own folder, through any
        // chain of such links, so the link cannot lead out of the destination.
        const QString target = linkTarget(archive_entry_symlink_utf8(entry), archive_entry_symlink(entry));
        if (!staysInside(target))
            throw ArchiveError(QStringLiteral("символическая ссылка «%1» указывает за пределы папки распаковки").arg(path));
        return;
    }
    default:
        throw ArchiveError(QStringLiteral("запись «%1» не является файлом или папкой").arg(path));
    }
}

// The names an unpacking has placed, so that no entry replaces another of the same archive. Two
// entries of one name are a damaged or doctored archive, or names the reading could not tell
// apart; either way which file the user meant is unknowable, and keeping the later one would
// import a kit with a sample silently missing. The unpacking is refused instead, naming the entry.
class PlacedNames {
public:
    void place(const QString& path, bool folder)
    {
        const QString name = QDir::cleanPath(path);
        const QStringList parts = name.split(u'/', Qt::SkipEmptyParts);
        QString above;
        for (qsizetype i = 0; i + 1 < parts.size(); ++i) {
            above += (i ? QStringLiteral("/") : QString()) + parts[i];
            if (files_.contains(above))
                throw clash(above);
            folders_.insert(above);
        }
        if (folder) {
            if (files_.contains(name))
                throw clash(name);
            folders_.insert(name);
            return;
        }
        if (files_.contains(name) || folders_.contains(name))
            throw clash(name);
        files_.insert(name);
    }

private:
    static ArchiveError clash(const QString& name)
    {
        return ArchiveError(QStringLiteral("в архиве несколько записей с именем «%1», распаковка остановлена, "
                                           "чтобы одна не заменила другую")
                                .arg(name));
    }

    QSet<QString> files_;
    QSet<QString> folders_;
};

// Counted as it is written, not as the headers state it: a header may lie about its size.
void copyData(struct archive* reader, struct archive* writer, Budget& budget)
{
    for (;;) {
        // The program's end never waits for the rest of a large archive.
        if (FileWork::shouldStop())
            throw ArchiveError(Reason::ofErrno(ECANCELED));
        const void* block = nullptr;
        size_t size = 0;
        la_int64_t offset = 0;
        const int status = archive_read_data_block(reader, &block, &size, &offset);
        if (status == ARCHIVE_EOF)
            return;
        if (status < ARCHIVE_WARN)
            throw ArchiveError(Reason::of(reader, Reason::Side::reading));
        budget.take(static_cast<qint64>(size));
        if (archive_write_data_block(writer, block, size, offset) < ARCHIVE_WARN)
            throw ArchiveError(Reason::of(writer, Reason::Side::writing));
    }
}

// Where an entry lands: below the destination given as `base`, or, with an empty base, relative to
// the working folder, which is then the destination itself.
QString placed(const QString& base, const QString& path)
{
    return base.isEmpty() ? path : QDir(base).filePath(path);
}

// Why the writer refused an entry. It makes an entry's missing folders itself, and when one cannot
// be made it tells the ENOENT of its second try at the entry, not why the folder was refused: on
// a disk that is full, that is why.
QString refusalOf(struct archive* writer, const QString& base)
{
    if (archive_errno(writer) == ENOENT && diskIsFull(base.isEmpty() ? QStringLiteral(".") : base))
        return Reason::ofErrno(ENOSPC);
    return Reason::of(writer, Reason::Side::writing);
}

void extractEntry(struct archive* reader, struct archive* writer, struct archive_entry* entry, const QString& base,
                  Budget& budget, PlacedNames& placedNames)
{
    budget.countEntry();
    const QString path = entryPath(entry);
    if (isResourceFork(path))
        return;
    checkEntry(entry, path);
    placedNames.place(path, archive_entry_filetype(entry) == AE_IFDIR && !archive_entry_hardlink(entry));
    // A stated size beyond the limits is refused before anything of the entry is written.
    if (archive_entry_size_is_set(entry))
        budget.check(archive_entry_size(entry));
    archive_entry_copy_pathname(entry, placed(base, path).toUtf8().constData());
    if (const char* hardlink = archive_entry_hardlink(entry)) {
        const QString target = linkTarget(archive_entry_hardlink_utf8(entry), hardlink);
        archive_entry_copy_hardlink(entry, placed(base, target).toUtf8().constData());
    }
    if (archive_write_header(writer, entry) < ARCHIVE_WARN)
        throw ArchiveError(refusalOf(writer, base));
    copyData(reader, writer, budget);
    if (archive_write_finish_entry(writer) < ARCHIVE_WARN)
        throw ArchiveError(Reason::of(writer, Reason::Side::writing));
}

void extractAll(const QString& archivePath, const QString& base, Budget budget)
{
    ArchivePtr reader(archive_read_new(), archive_read_free);
    ArchivePtr writer(archive_write_disk_new(), archive_write_free);
    if (!reader || !writer)
        throw ArchiveError(QStringLiteral("недостаточно памяти"));
    archive_read_support_format_zip(reader.get());
    archive_write_disk_set_options(writer.get(),
                                   ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_SECURE_NODOTDOT | ARCHIVE_EXTRACT_SECURE_SYMLINKS);

    if (archive_read_open_filename(reader.get(), QFile::encodeName(archivePath).constData(), 64 * 1024) != ARCHIVE_OK)
        throw ArchiveError(Reason::of(reader.get(), Reason::Side::reading));
    PlacedNames placedNames;
    for (;;) {
        struct archive_entry* entry = nullptr;
        const int status = archive_read_next_header(reader.get(), &entry);
        if (status == ARCHIVE_EOF)
            break;
        if (status < ARCHIVE_WARN)
            throw ArchiveError(Reason::of(reader.get(), Reason::Side::reading));
        extractEntry(reader.get(), writer.get(), entry, base, budget, placedNames);
    }
    if (archive_write_close(writer.get()) < ARCHIVE_WARN)
        throw ArchiveError(Reason::of(writer.get(), Reason::Side::writing));
}

// Runs the work on a thread of its own whose working folder is `folder` and belongs to that thread
// alone (Linux lets a thread unshare it), so every other thread keeps the process's working folder.
// False, with nothing run, when the system refuses that.
template <class Work>
bool runInOwnWorkingFolder(const QString& folder, Work work)
{
    bool ran = false;
    std::exception_ptr failure;
    const auto run = [&] {
        if (::unshare(CLONE_FS) != 0 || ::chdir(QFile::encodeName(folder).constData()) != 0)
            return;
        ran = true;
        try {
            work();
        } catch (...) {
            failure = std::current_exception();
        }
    };
    try {
        std::thread(run).join();
    } catch (const std::system_error&) {
        return false;  // no thread to be had: the caller unpacks in its own
    }
    if (failure)
        std::rethrow_exception(failure);
    return ran;
}

} // namespace

void extractZip(const QString& archivePath, const QString& destinationFolder, const ExtractLimits& limits)
{
    // Resolved once, so that no symbolic link in the destination's own path trips the check
    // against writing through links.
    const QString root = QFileInfo(destinationFolder).canonicalFilePath();
    if (root.isEmpty() || !QFileInfo(root).isDir())
        throw ArchiveError(QStringLiteral("папка распаковки %1 не найдена").arg(destinationFolder));
    const QString archive = QFileInfo(archivePath).absoluteFilePath();
    const QStorageInfo disk(root);
    const Budget budget(limits, QFileInfo(archive).size(), disk.isValid() ? disk.bytesAvailable() : -1);
    // The check against writing through links looks at every folder of an entry's path, from the
    // first. Entries named from the destination cost a look at its few folders; named from the
    // file system's root they cost the whole path again for every entry, which for a kit of
    // thousands of samples is most of the unpacking.
    if (!runInOwnWorkingFolder(root, [&] { extractAll(archive, QString(), budget); }))
        extractAll(archive, root, budget);
}

} // namespace zd::Archive
