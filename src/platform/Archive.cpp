#include "platform/Archive.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <archive.h>
#include <archive_entry.h>

#include <exception>
#include <memory>
#include <system_error>
#include <thread>

#include <sched.h>
#include <unistd.h>

namespace zd::Archive {

namespace {

using ArchivePtr = std::unique_ptr<struct archive, int (*)(struct archive*)>;

QString errorText(struct archive* a)
{
    const char* text = archive_error_string(a);
    return text ? QString::fromUtf8(text) : QStringLiteral("неизвестная ошибка архива");
}

QString entryPath(struct archive_entry* entry)
{
    if (const char* utf8 = archive_entry_pathname_utf8(entry))
        return QString::fromUtf8(utf8);
    if (const char* raw = archive_entry_pathname(entry))
        return QString::fromLocal8Bit(raw);
    return {};
}

QString linkTarget(const char* utf8, const char* raw)
{
    if (utf8)
        return QString::fromUtf8(utf8);
    return raw ? QString::fromLocal8Bit(raw) : QString();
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

void copyData(struct archive* reader, struct archive* writer)
{
    for (;;) {
        const void* block = nullptr;
        size_t size = 0;
        la_int64_t offset = 0;
        const int status = archive_read_data_block(reader, &block, &size, &offset);
        if (status == ARCHIVE_EOF)
            return;
        if (status < ARCHIVE_WARN)
            throw ArchiveError(errorText(reader));
        if (archive_write_data_block(writer, block, size, offset) < ARCHIVE_WARN)
            throw ArchiveError(errorText(writer));
    }
}

// Where an entry lands: below the destination given as `base`, or, with an empty base, relative to
// the working folder, which is then the destination itself.
QString placed(const QString& base, const QString& path)
{
    return base.isEmpty() ? path : QDir(base).filePath(path);
}

void extractEntry(struct archive* reader, struct archive* writer, struct archive_entry* entry, const QString& base)
{
    const QString path = entryPath(entry);
    if (isResourceFork(path))
        return;
    checkEntry(entry, path);
    archive_entry_copy_pathname(entry, placed(base, path).toUtf8().constData());
    if (const char* hardlink = archive_entry_hardlink(entry)) {
        const QString target = linkTarget(archive_entry_hardlink_utf8(entry), hardlink);
        archive_entry_copy_hardlink(entry, placed(base, target).toUtf8().constData());
    }
    if (archive_write_header(writer, entry) < ARCHIVE_WARN)
        throw ArchiveError(errorText(writer));
    copyData(reader, writer);
    if (archive_write_finish_entry(writer) < ARCHIVE_WARN)
        throw ArchiveError(errorText(writer));
}

void extractAll(const QString& archivePath, const QString& base)
{
    ArchivePtr reader(archive_read_new(), archive_read_free);
    ArchivePtr writer(archive_write_disk_new(), archive_write_free);
    if (!reader || !writer)
        throw ArchiveError(QStringLiteral("недостаточно памяти"));
    archive_read_support_format_zip(reader.get());
    archive_write_disk_set_options(writer.get(),
                                   ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_SECURE_NODOTDOT | ARCHIVE_EXTRACT_SECURE_SYMLINKS);

    if (archive_read_open_filename(reader.get(), QFile::encodeName(archivePath).constData(), 64 * 1024) != ARCHIVE_OK)
        throw ArchiveError(errorText(reader.get()));
    for (;;) {
        struct archive_entry* entry = nullptr;
        const int status = archive_read_next_header(reader.get(), &entry);
        if (status == ARCHIVE_EOF)
            break;
        if (status < ARCHIVE_WARN)
            throw ArchiveError(errorText(reader.get()));
        extractEntry(reader.get(), writer.get(), entry, base);
    }
    if (archive_write_close(writer.get()) < ARCHIVE_WARN)
        throw ArchiveError(errorText(writer.get()));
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

void extractZip(const QString& archivePath, const QString& destinationFolder)
{
    // Resolved once, so that no symbolic link in the destination's own path trips the check
    // against writing through links.
    const QString root = QFileInfo(destinationFolder).canonicalFilePath();
    if (root.isEmpty() || !QFileInfo(root).isDir())
        throw ArchiveError(QStringLiteral("папка распаковки %1 не найдена").arg(destinationFolder));
    const QString archive = QFileInfo(archivePath).absoluteFilePath();
    // The check against writing through links looks at every folder of an entry's path, from the
    // first. Entries named from the destination cost a look at its few folders; named from the
    // file system's root they cost the whole path again for every entry, which for a kit of
    // thousands of samples is most of the unpacking.
    if (!runInOwnWorkingFolder(root, [&] { extractAll(archive, QString()); }))
        extractAll(archive, root);
}

} // namespace zd::Archive
