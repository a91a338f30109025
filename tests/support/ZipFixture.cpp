#include "ZipFixture.h"

#include <QFile>

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <memory>
#include <stdexcept>

namespace zd::test {

void writeZip(const QString& path, const std::vector<ZipMember>& members)
{
    std::unique_ptr<struct archive, int (*)(struct archive*)> zip(archive_write_new(), archive_write_free);
    auto check = [&zip](int status) {
        if (status < ARCHIVE_WARN)
            throw std::runtime_error(archive_error_string(zip.get()) ? archive_error_string(zip.get()) : "libarchive");
    };
    check(archive_write_set_format_zip(zip.get()));
    check(archive_write_open_filename(zip.get(), QFile::encodeName(path).constData()));
    for (const ZipMember& member : members) {
        std::unique_ptr<struct archive_entry, void (*)(struct archive_entry*)> entry(archive_entry_new(), archive_entry_free);
        archive_entry_copy_pathname(entry.get(), member.path.toUtf8().constData());
        switch (member.kind) {
        case ZipMember::Kind::File:
            archive_entry_set_filetype(entry.get(), AE_IFREG);
            archive_entry_set_perm(entry.get(), 0644);
            archive_entry_set_size(entry.get(), member.data.size() + member.zeros);
            break;
        case ZipMember::Kind::Folder:
            archive_entry_set_filetype(entry.get(), AE_IFDIR);
            archive_entry_set_perm(entry.get(), 0755);
            break;
        case ZipMember::Kind::Symlink:
            archive_entry_set_filetype(entry.get(), AE_IFLNK);
            archive_entry_set_perm(entry.get(), 0777);
            archive_entry_copy_symlink(entry.get(), member.linkTarget.toUtf8().constData());
            break;
        }
        check(archive_write_header(zip.get(), entry.get()));
        if (member.kind == ZipMember::Kind::File && !member.data.isEmpty())
            check(static_cast<int>(archive_write_data(zip.get(), member.data.constData(), static_cast<size_t>(member.data.size()))));
        static const QByteArray block(1024 * 1024, '\0');
        for (qint64 left = member.zeros; left > 0; left -= block.size()) {
            const auto count = static_cast<size_t>(std::min<qint64>(left, block.size()));
            if (archive_write_data(zip.get(), block.constData(), count) < 0)
                check(ARCHIVE_FATAL);
        }
    }
    check(archive_write_close(zip.get()));
}

} // namespace zd::test
