#include "platform/FileSystem.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <filesystem>
#include <system_error>

namespace zd::FileSystem {

namespace {

std::filesystem::path nativePath(const QString& path)
{
    return std::filesystem::path(path.toStdString());
}

} // namespace

void makePath(const QString& folder)
{
    std::error_code error;
    std::filesystem::create_directories(nativePath(folder), error);
    if (error)
        throw FileError(QStringLiteral("Не удалось создать папку %1: %2").arg(folder, QString::fromStdString(error.message())));
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw FileError(QStringLiteral("Не удалось прочитать файл %1: %2").arg(path, file.errorString()));
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw FileError(QStringLiteral("Не удалось прочитать файл %1: %2").arg(path, file.errorString()));
    return bytes;
}

void writeFileAtomically(const QString& path, const QByteArray& bytes)
{
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit())
        return;
    throw FileError(QStringLiteral("Не удалось записать файл %1: %2").arg(path, file.errorString()));
}

void replaceFile(const QString& path, const QByteArray& bytes)
{
    if (QFileInfo(path).isSymLink() && !QFile::remove(path))
        throw FileError(QStringLiteral("Не удалось заменить ссылку %1").arg(path));
    writeFileAtomically(path, bytes);
}

void replaceWithCopy(const QString& source, const QString& target)
{
    if (!QFileInfo(source).isFile())
        throw FileError(QStringLiteral("%1 не является файлом").arg(source));
    replaceFile(target, readFile(source));
}

bool itemExists(const QString& path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

bool removeItem(const QString& path)
{
    // std::filesystem removes a link itself, never what it points to.
    std::error_code error;
    std::filesystem::remove_all(std::filesystem::path(QFile::encodeName(path).toStdString()), error);
    return !error;
}

void copyItem(const QString& source, const QString& destination)
{
    std::error_code error;
    // The item the user picked is copied, not a link to it; links inside a folder stay links.
    const QFileInfo picked(source);
    const QString resolved = picked.isSymLink() && picked.exists() ? picked.canonicalFilePath() : source;
    if (itemExists(destination))
        error = std::make_error_code(std::errc::file_exists);
    else
        std::filesystem::copy(nativePath(resolved), nativePath(destination),
                              std::filesystem::copy_options::recursive | std::filesystem::copy_options::copy_symlinks, error);
    if (error)
        throw FileError(QStringLiteral("Не удалось скопировать %1 в %2: %3").arg(source, destination, QString::fromStdString(error.message())));
}

} // namespace zd::FileSystem
