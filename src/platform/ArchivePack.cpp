/*
 * Packs one folder into a ZIP archive with libarchive. packFolder resolves the folder, creates a
 * partial file and gives its descriptor to a Packer, which writes the top folder entry and then
 * one entry for each item the walk keeps. The Packer must be told what to leave out before
 * packAll, and finish must come last. A single libarchive entry and a single read buffer serve all
 * items in turn. The partial file is synced, closed and renamed only once the archive is closed,
 * and an exception on the way removes it.
 */
#include "platform/Archive.h"

#include "platform/ArchiveReason.h"
#include "platform/FileSystem.h"
#include "platform/FileWorkStop.h"
#include "platform/UserFileWork.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <archive.h>
#include <archive_entry.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <memory>
#include <system_error>
#include <utility>

namespace zd::Archive {

namespace {

namespace fs = std::filesystem;

using ArchivePtr = std::unique_ptr<struct archive, int (*)(struct archive*)>;
using EntryPtr = std::unique_ptr<struct archive_entry, void (*)(struct archive_entry*)>;

// A file known by device and inode instead of by path, so it is recognised under whatever name the
// walk meets it. While `present` is false it matches nothing, which covers a destination that does
// not exist yet.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    bool present = false;

    bool matches(const struct stat& info) const { return present && info.st_dev == device && info.st_ino == inode; }
};

FileIdentity identityOf(const QString& path)
{
    // lstat describes a link at the path itself, as packItem's own lstat does, so the two can be
    // compared.
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return {};
    return { info.st_dev, info.st_ino, true };
}

// ": " and the system's reason in Russian, or nothing when we have no words for it.
QString reasonSuffix(int code)
{
    const QString reason = Reason::ofErrno(code, Reason::Side::reading);
    return reason.isEmpty() ? QString() : QStringLiteral(": ") + reason;
}

QString nativeText(const fs::path& path)
{
    return QFile::decodeName(QByteArray::fromStdString(path.native()));
}

// A link is kept only when its target is relative and never steps above the packed folder, read
// as written and as resolved, so unpacking the release can never reach the user's other files.
bool linkStaysInside(const fs::path& link, const QString& relativeLinkPath, const QString& root)
{
    std::error_code error;
    const fs::path target = fs::read_symlink(link, error);
    if (error || target.is_absolute())
        return false;
    // The target is read from the link's own folder: for "a/b/link", the target "../../x" cleans
    // to "x" and stays, while "../../../x" cleans to "../x" and is refused.
    const QString lexical = QDir::cleanPath(QFileInfo(relativeLinkPath).path() + u'/' + nativeText(target));
    if (lexical == QLatin1String("..") || lexical.startsWith(QLatin1String("../")) || lexical.startsWith(u'/'))
        return false;
    // A dangling link resolves to an empty path and is left out too. The slash after the root
    // keeps "/k/kit2" from passing as a part of "/k/kit".
    const QString resolved = QFileInfo(nativeText(link)).canonicalFilePath();
    return !resolved.isEmpty() && (resolved == root || resolved.startsWith(root + u'/'));
}

// Owns the writer and the entry but not the output descriptor, which the caller must keep open for
// longer than the Packer lives. The root must be canonical: relative names are cut by its length,
// and resolved link targets are compared with it.
class Packer {
public:
    Packer(const QString& root, const QString& topName, int outputDescriptor)
        : root_(root)
        , topName_(topName)
        , writer_(archive_write_new(), archive_write_free)
        , entry_(archive_entry_new(), archive_entry_free)
    {
        if (!writer_ || !entry_)
            throw ArchiveError(QStringLiteral("недостаточно памяти"));
        // The format and its options must be set before the archive is opened; libarchive refuses
        // them afterwards.
        archive_write_set_format_zip(writer_.get());
        archive_write_set_options(writer_.get(), "zip:hdrcharset=UTF-8");
        if (archive_write_open_fd(writer_.get(), outputDescriptor) != ARCHIVE_OK)
            throw ArchiveError(Reason::of(writer_.get(), Reason::Side::writing));
    }

    void leaveOut(const FileIdentity& identity) { leftOut_.push_back(identity); }

    void packAll()
    {
        struct stat rootInfo {};
        if (::stat(QFile::encodeName(root_).constData(), &rootInfo) != 0)
            throw ArchiveError(QStringLiteral("папка %1 не найдена").arg(root_));
        // Written by hand because the walk yields only what lies below the root.
        writeEntry(rootInfo, topName_, {}, {});

        std::error_code error;
        // Without options the walk does not enter linked folders, and a folder it may not read is
        // an error, not a silent gap. A failed step also ends the walk, so the error is checked
        // after the loop to tell it from a normal end.
        fs::recursive_directory_iterator walk(fs::path(QFile::encodeName(root_).toStdString()), fs::directory_options::none, error);
        for (; !error && walk != fs::recursive_directory_iterator(); walk.increment(error))
            packItem(walk->path());
        if (error)
            throw ArchiveError(QStringLiteral("не удалось прочитать папку %1").arg(root_) + reasonSuffix(error.value()));
    }

    // Writes the ZIP's closing directory of entries. It is called explicitly because the deleter,
    // which would also close the archive, drops the error.
    void finish()
    {
        if (archive_write_close(writer_.get()) != ARCHIVE_OK)
            throw ArchiveError(Reason::of(writer_.get(), Reason::Side::writing));
    }

private:
    bool isLeftOut(const struct stat& info) const
    {
        for (const FileIdentity& identity : leftOut_)
            if (identity.matches(info))
                return true;
        return false;
    }

    void packItem(const fs::path& path)
    {
        const QByteArray native = QByteArray::fromStdString(path.native());
        struct stat info {};
        if (::lstat(native.constData(), &info) != 0)
            throw ArchiveError(QStringLiteral("не удалось прочитать «%1»").arg(QFile::decodeName(native)));
        // Without this check, an output file lying inside the folder would be read into itself
        // while it grows.
        if (isLeftOut(info))
            return;
        // With the root "/k/kit", "/k/kit/a/b.wav" becomes "a/b.wav"; the extra 1 drops the slash.
        // The cut is made on decoded text because the root's size counts QString characters, not
        // bytes.
        const QString relative = QFile::decodeName(native).mid(root_.size() + 1);
        const QString name = topName_ + u'/' + relative;
        switch (info.st_mode & S_IFMT) {
        case S_IFDIR:
            writeEntry(info, name, {}, {});
            return;
        case S_IFREG:
            writeEntry(info, name, {}, native);
            return;
        case S_IFLNK:
            if (linkStaysInside(path, relative, root_))
                writeEntry(info, name, nativeText(fs::read_symlink(path)), {});
            return;
        default:
            throw ArchiveError(QStringLiteral("«%1» не является файлом или папкой").arg(relative));
        }
    }

    // The two optional arguments choose the kind: a link target makes a link, a data path makes a
    // file, and neither makes a folder. Links and folders get size zero, since stat may report a
    // size for them although no data follows.
    void writeEntry(const struct stat& info, const QString& name, const QString& linkTarget, const QByteArray& dataPath)
    {
        archive_entry_clear(entry_.get());
        archive_entry_copy_stat(entry_.get(), &info);
        archive_entry_update_pathname_utf8(entry_.get(), name.toUtf8().constData());
        if (!linkTarget.isEmpty()) {
            archive_entry_update_symlink_utf8(entry_.get(), linkTarget.toUtf8().constData());
            archive_entry_set_size(entry_.get(), 0);
        } else if (dataPath.isEmpty()) {
            archive_entry_set_size(entry_.get(), 0);
        }
        // libarchive's codes fall with severity (OK 0, WARN -20, FAILED -25, FATAL -30), so a
        // warning passes and only a real failure stops the packing.
        if (archive_write_header(writer_.get(), entry_.get()) < ARCHIVE_WARN)
            throw ArchiveError(Reason::of(writer_.get(), Reason::Side::writing));
        if (!dataPath.isEmpty())
            copyData(dataPath, name);
        if (archive_write_finish_entry(writer_.get()) < ARCHIVE_WARN)
            throw ArchiveError(Reason::of(writer_.get(), Reason::Side::writing));
    }

    void copyData(const QByteArray& path, const QString& name)
    {
        // O_NOFOLLOW makes the open fail if a link has taken the file's place since packItem
        // looked at it.
        const int descriptor = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (descriptor < 0)
            throw ArchiveError(QStringLiteral("не удалось открыть «%1»").arg(name));
        // Closes the descriptor on the normal return and on each throw below.
        const std::unique_ptr<int, void (*)(int*)> closer(new int(descriptor), [](int* fd) {
            ::close(*fd);
            delete fd;
        });
        for (;;) {
            // A release stopped (the program's end let its work go) leaves the old archive as it was.
            if (FileWork::shouldStop())
                throw ArchiveError(Reason::ofErrno(ECANCELED));
            const ssize_t count = ::read(descriptor, buffer_.data(), buffer_.size());
            if (count == 0)
                return;
            if (count < 0)
                throw ArchiveError(QStringLiteral("не удалось прочитать «%1»").arg(name));
            if (archive_write_data(writer_.get(), buffer_.data(), size_t(count)) < 0)
                throw ArchiveError(Reason::of(writer_.get(), Reason::Side::writing));
        }
    }

    QString root_;
    QString topName_;
    ArchivePtr writer_;
    EntryPtr entry_;
    std::vector<FileIdentity> leftOut_;
    std::array<char, 64 * 1024> buffer_ {};
};

} // namespace

void packFolder(const QString& folder, const QString& destination)
{
    const QString root = QFileInfo(folder).canonicalFilePath();
    if (root.isEmpty() || !QFileInfo(root).isDir())
        throw ArchiveError(QStringLiteral("папка %1 не найдена").arg(folder));
    // The name comes from the path as given, not as resolved, so a folder reached through a link
    // keeps the link's name. cleanPath drops a trailing slash, which would leave fileName() empty.
    const QString topName = QFileInfo(QDir::cleanPath(folder)).fileName();

    // The previous archive stays in place, whole, until the new one is complete: the new one is
    // written under a hidden name beside it, which a program's end that lets this work go on alone
    // (a read of the kit's files that never came back) removes.
    const QString partial = FileSystem::partNameFor(destination);
    const FileWork::PartUnderWay underWay(partial);
    // O_EXCL fails if something has taken the partial name since it was chosen, so no other file
    // is overwritten.
    int output = ::open(QFile::encodeName(partial).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (output < 0)
        throw ArchiveError(QStringLiteral("не удалось создать %1").arg(destination));
    try {
        {
            // The inner block ends the Packer before the descriptor is closed, because freeing a
            // writer that is still open can write to it.
            Packer packer(root, topName, output);
            struct stat outputInfo {};
            if (::fstat(output, &outputInfo) == 0)
                packer.leaveOut({ outputInfo.st_dev, outputInfo.st_ino, true });
            packer.leaveOut(identityOf(destination));
            packer.packAll();
            packer.finish();
        }
        // Synced before the rename, so that after a crash the destination does not name a file
        // whose bytes never reached the disk. The result is kept so that the descriptor is closed
        // either way.
        const bool written = ::fsync(output) == 0;
        // `output` becomes -1 before the result of close is known, so the handler below cannot
        // close the same descriptor twice.
        if (::close(std::exchange(output, -1)) != 0 || !written)
            throw ArchiveError(QStringLiteral("не удалось записать %1").arg(destination));
        FileSystem::putInPlace(partial, destination);
    } catch (...) {
        if (output >= 0)
            ::close(output);
        // putInPlace has already removed the partial file if it was the step that failed; removing
        // a missing item does no harm.
        FileSystem::removeItem(partial);
        throw;
    }
}

} // namespace zd::Archive
