// Feeds arbitrary bytes as a ZIP archive to the unpacker and checks that nothing lands outside
// the destination folder.
#include "platform/Archive.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static QTemporaryDir scratch;
    const QString archive = QDir(scratch.path()).filePath(QStringLiteral("input.zip"));
    const QString destination = QDir(scratch.path()).filePath(QStringLiteral("out"));
    {
        QFile file(archive);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            std::abort();
        file.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
    }
    QDir(destination).removeRecursively();
    QDir().mkpath(destination);
    try {
        zd::Archive::extractZip(archive, destination);
    } catch (const zd::ArchiveError&) {
    }
    // The scratch folder holds only the input and the destination, whatever the archive said.
    const QStringList top = QDir(scratch.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    if (top.size() != 2)
        std::abort();
    return 0;
}
