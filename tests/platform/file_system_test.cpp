#include "platform/Archive.h"
#include "platform/FileSystem.h"

#include "support/OddFiles.h"
#include "support/SmallDisk.h"
#include "support/ZipFixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

#include <sys/stat.h>

using namespace zd;

namespace {

QString failureOf(const std::function<void()>& work)
{
    try {
        work();
        return {};
    } catch (const FileError& error) {
        return error.message();
    }
}

QString errorOf(const std::function<void()>& work)
{
    try {
        work();
        return {};
    } catch (const Error& error) {
        return error.message();
    }
}

QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

} // namespace

// A disk out of entries (inodes) while its bytes are free refuses every new file and folder; each
// write tells that in Russian, leaves the file it would replace as it was and no part of its own.
// With the one entry a write needs, it goes through.
TEST(FileSystemTest, ADiskOutOfEntriesIsToldByEveryWriteAndAWriteWithRoomGoesThrough)
{
    QTemporaryDir scratch;
    const QString disk = scratch.filePath(QStringLiteral("disk"));
    ASSERT_TRUE(QDir().mkpath(disk));
    const QString source = scratch.filePath(QStringLiteral("Kick.wav"));
    {
        QFile file(source);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("RIFF");
    }
    const auto at = [&disk](const char* name) { return QDir(disk).filePath(QString::fromUtf8(name)); };
    const QString full = QStringLiteral("на диске не хватает места");
    const struct {
        const char* name;
        std::function<void()> write;
        const char* written;  // the file the write makes or replaces
        QString refusal;      // with no entry left
    } writes[] = {
        { "a new file", [&] { FileSystem::writeFileAtomically(at("Profile.json"), "new"); }, "Profile.json",
          QStringLiteral("Не удалось записать файл %1: %2").arg(at("Profile.json"), full) },
        { "a file replaced", [&] { FileSystem::writeFileAtomically(at("Kept.json"), "new"); }, "Kept.json",
          QStringLiteral("Не удалось записать файл %1: %2").arg(at("Kept.json"), full) },
        { "a file replaced in place of a link", [&] { FileSystem::replaceFile(at("Kept.json"), "new"); }, "Kept.json",
          QStringLiteral("Не удалось записать файл %1: %2").arg(at("Kept.json"), full) },
        { "a folder", [&] { FileSystem::makePath(at("Beats")); }, "Beats",
          QStringLiteral("Не удалось создать папку %1: %2").arg(at("Beats"), full) },
        { "a copy", [&] { FileSystem::copyItem(source, at("Kick.wav")); }, "Kick.wav",
          QStringLiteral("Не удалось скопировать «Kick.wav»: %1").arg(full) },
        { "a copy replacing a file", [&] { FileSystem::replaceWithCopy(source, at("Kept.json")); }, "Kept.json",
          QStringLiteral("Не удалось скопировать «Kick.wav»: %1").arg(full) },
    };
    for (const auto& w : writes) {
        SCOPED_TRACE(w.name);
        for (const unsigned entries : { 0u, 1u }) {
            SCOPED_TRACE(entries);
            QString failure = QStringLiteral("<not run>");
            QStringList left;
            QByteArray kept;
            const bool ran = test::onSmallDisk(disk, entries + 1, [&] {
                // Kept.json stands there before the write, and takes one of the entries.
                QFile file(at("Kept.json"));
                if (!file.open(QIODevice::WriteOnly) || file.write("old") != 3)
                    return;
                file.close();
                failure = failureOf(w.write);
                left = QDir(disk).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
                kept = contents(at("Kept.json"));
            });
            if (!ran)
                GTEST_SKIP() << "this system does not let the tests mount a disk of their own";
            left.removeIf([](const QString& name) { return name.startsWith(QStringLiteral(".taken-")); });
            if (entries == 0) {
                EXPECT_EQ(failure, w.refusal);
                EXPECT_EQ(left, QStringList { QStringLiteral("Kept.json") });
                EXPECT_EQ(kept, "old");
            } else {
                EXPECT_EQ(failure, QString());
                EXPECT_TRUE(left.contains(QString::fromUtf8(w.written))) << left.join(u',').toStdString();
            }
        }
    }
}

// An atomic write keeps what the file it replaces was: its mode (a file of the user's alone stays
// so), and a symbolic link the user made, through which the file it names is written.
TEST(FileSystemTest, AnAtomicWriteKeepsTheModeOfTheFileAndALinkToIt)
{
    QTemporaryDir scratch;
    const QString file = scratch.filePath(QStringLiteral("Profile.json"));
    FileSystem::writeFileAtomically(file, "first");
    ASSERT_TRUE(QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner));
    FileSystem::writeFileAtomically(file, "second");
    EXPECT_EQ(contents(file), "second");
    struct stat status {};
    ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);

    const QString link = scratch.filePath(QStringLiteral("Link.json"));
    ASSERT_TRUE(QFile::link(file, link));
    FileSystem::writeFileAtomically(link, "through the link");
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(contents(file), "through the link");
    EXPECT_EQ(QDir(scratch.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList({ QStringLiteral("Link.json"), QStringLiteral("Profile.json") }));

    const QString missing = scratch.filePath(QStringLiteral("None.json"));
    EXPECT_EQ(failureOf([&] { FileSystem::readFile(missing); }),
              QStringLiteral("Не удалось прочитать файл %1: файл или папка не найдены").arg(missing));
}

// A file or folder the user may not read is told as a refusal to read, whatever reads it (a kit's
// or a trackout's ZIP, a cover or a stem copied into the library): "записи" would send him after
// a right he does not need. A folder he may not write into still names writing.
TEST(FileSystemTest, WhatTheUserMayNotReadIsToldAsARefusalToRead)
{
    QTemporaryDir scratch;
    const QDir dir(scratch.path());
    const QFile::Permissions everyone = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther
        | QFile::WriteOther | QFile::ExeOther | QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup;
    // Open to the ordinary user the test acts as while a file is unreadable.
    ASSERT_TRUE(QFile::setPermissions(scratch.path(), everyone));
    const QString zip = dir.filePath(QStringLiteral("Kit.zip"));
    test::writeZip(zip, { { QStringLiteral("Kit/kick.wav"), "RIFF" } });
    const QString cover = dir.filePath(QStringLiteral("cover.png"));
    FileSystem::writeFileAtomically(cover, "picture");
    const QString stems = dir.filePath(QStringLiteral("Stems"));
    ASSERT_TRUE(dir.mkdir(QStringLiteral("Stems")));
    FileSystem::writeFileAtomically(QDir(stems).filePath(QStringLiteral("vocal.wav")), "RIFF");
    const QString library = dir.filePath(QStringLiteral("Library"));
    ASSERT_TRUE(dir.mkdir(QStringLiteral("Library")));
    ASSERT_TRUE(QFile::setPermissions(library, everyone));
    for (const QString& path : { zip, cover, stems })
        ASSERT_TRUE(QFile::setPermissions(path, everyone));
    const auto into = [&](const char* name) { return QDir(library).filePath(QString::fromUtf8(name)); };

    const QString reading = QStringLiteral("нет прав на чтение");
    const QString writing = QStringLiteral("нет прав на запись или чтение");
    const struct {
        const char* what;
        QString refused;  // the item the user may not read
        std::function<void()> work;
        QString reason;
    } cases[] = {
        { "a ZIP unpacked", zip, [&] { Archive::extractZip(zip, library); }, reading },
        { "a picture copied beside its place", cover, [&] { FileSystem::copyBeside(cover, into("cover-source.png")); }, reading },
        { "a file copied into the library", cover, [&] { FileSystem::copyItem(cover, into("cover.png")); }, reading },
        { "a folder copied into the library", stems, [&] { FileSystem::copyItem(stems, into("Stems")); }, reading },
        { "a folder the user may not write into", library, [&] { FileSystem::copyItem(cover, into("cover.png")); }, writing },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QString failure;
        {
            const test::Unreadable unreadable(c.refused);
            failure = errorOf(c.work);
        }
        EXPECT_TRUE(failure.endsWith(c.reason)) << failure.toStdString();
        ASSERT_TRUE(QFile::setPermissions(c.refused, everyone));
        EXPECT_EQ(QDir(library).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
    }
}
