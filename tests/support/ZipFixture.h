#pragma once

#include <QByteArray>
#include <QString>

#include <vector>

namespace zd::test {

// One member of a ZIP fixture. The path is written as given: "../x", "/abs/x" and links that
// point anywhere are allowed, since hostile archives are what some tests need.
struct ZipMember {
    enum class Kind { File, Folder, Symlink };
    QString path;
    QByteArray data {};   // a file's content
    Kind kind = Kind::File;
    QString linkTarget {};  // a symbolic link's target
    qint64 zeros = 0;       // a file of this many zero bytes after `data`, streamed (small on disk)
};

// Writes a ZIP archive with libarchive. Throws std::runtime_error when it cannot.
void writeZip(const QString& path, const std::vector<ZipMember>& members);

// Bytes that deflate cannot shrink: a ZIP of them is as large as they are.
QByteArray noise(int size);

// One stored (uncompressed) file of a ZIP made byte by byte, its name as raw bytes.
struct StoredFile {
    QByteArray name;
    QByteArray data;
};
// A ZIP archive's bytes, names written exactly as given: with the UTF-8 flag set or without any
// (as the archiver of a Russian Windows writes CP866 names). Repeated names are kept.
QByteArray storedZip(const std::vector<StoredFile>& files, bool utf8Flag);

} // namespace zd::test
