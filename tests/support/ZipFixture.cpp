/*
 * Makes ZIP archives in two ways. writeZip() streams members through libarchive into a file, which
 * allows links and very large runs of zeros. storedZip() lays out each record itself and returns
 * the bytes, so names, flag and duplicates stay exactly as asked. noise() supplies repeatable
 * content that does not compress.
 */
#include "ZipFixture.h"

#include "PictureFixtures.h"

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
    // libarchive's errors are negative, and those below ARCHIVE_WARN are worse than a warning, so
    // warnings pass. Positive results pass too, which lets the byte count of a write go through
    // the same check.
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
            // The size is declared before the content is written, so it has to cover both parts:
            // 10 bytes of data and 100 zeros make 110.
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
        // One shared block serves every write, so memory does not grow with the file: 2.5 MiB of
        // zeros go out as 1, 1 and 0.5 MiB, after which left is negative and the loop ends.
        for (qint64 left = member.zeros; left > 0; left -= block.size()) {
            const auto count = static_cast<size_t>(std::min<qint64>(left, block.size()));
            if (archive_write_data(zip.get(), block.constData(), count) < 0)
                check(ARCHIVE_FATAL);
        }
    }
    // Closing writes the archive's directory. It is done explicitly because a failure inside the
    // deleter would go unnoticed.
    check(archive_write_close(zip.get()));
}

namespace {

// ZIP stores numbers with the low byte first: 0x0800 becomes the bytes 00 08.
void put16(QByteArray& out, quint32 value)
{
    out += char(value & 0xFF);
    out += char((value >> 8) & 0xFF);
}

void put32(QByteArray& out, quint32 value)
{
    put16(out, value & 0xFFFF);
    put16(out, value >> 16);
}

} // namespace

QByteArray noise(int size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    // The fixed start gives the same bytes on every call. It must not be zero, since shifts and
    // XOR would then yield zeros for ever.
    quint32 state = 2463534242u;
    for (char& byte : bytes) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        byte = char(state);
    }
    return bytes;
}

QByteArray storedZip(const std::vector<StoredFile>& files, bool utf8Flag)
{
    const quint32 flags = utf8Flag ? 0x0800 : 0;
    QByteArray local;
    QByteArray central;
    for (const StoredFile& file : files) {
        // Taken before the header is added, as the directory needs the place where this record
        // starts. A first file with a 5-byte name and 10 bytes of data takes 30 + 5 + 10 bytes, so
        // the second starts at 45.
        const quint32 offset = quint32(local.size());
        const quint32 crc = crc32(file.data);
        const auto size = quint32(file.data.size());
        put32(local, 0x04034b50);
        for (const quint32 field : { 20u, flags, 0u, 0u, 0u })
            put16(local, field); // version, flags, stored, time, date
        put32(local, crc);
        // Compressed and original size are equal because the content is stored.
        put32(local, size);
        put32(local, size);
        put16(local, quint32(file.name.size()));
        put16(local, 0);
        local += file.name;
        local += file.data;

        put32(central, 0x02014b50);
        for (const quint32 field : { 20u, 20u, flags, 0u, 0u, 0u })
            put16(central, field); // made by, needed, flags, stored, time, date
        put32(central, crc);
        put32(central, size);
        put32(central, size);
        for (const quint32 field : { quint32(file.name.size()), 0u, 0u, 0u, 0u })
            put16(central, field); // name, extra, comment, disk, internal attributes
        put32(central, 0);
        put32(central, offset);
        central += file.name;
    }
    QByteArray zip = local + central;
    put32(zip, 0x06054b50);
    // The file counts have 16 bits each, so the list must stay below 65536 files.
    for (const quint32 field : { 0u, 0u, quint32(files.size()), quint32(files.size()) })
        put16(zip, field);
    put32(zip, quint32(central.size()));
    // The directory follows the local records directly, so their total length is its offset.
    put32(zip, quint32(local.size()));
    put16(zip, 0);
    return zip;
}

} // namespace zd::test
