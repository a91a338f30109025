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

} // namespace zd::test
