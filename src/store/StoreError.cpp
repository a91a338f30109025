#include "store/StoreError.h"

#include "base/DiskFull.h"

#include <QDir>
#include <QFileInfo>

#include <SQLiteCpp/Exception.h>
#include <sqlite3.h>

#include <cerrno>

namespace zd {

namespace {

// What the operating system said, where SQLite passes it on (after an I/O error or a failed
// open); the unix VFS keeps errno as it was when the call failed.
StoreError::Kind kindOfSystemError(int error)
{
    switch (error) {
    case ENOSPC:
    case EDQUOT:
        return StoreError::Kind::diskFull;
    case EROFS:
    case EACCES:
    case EPERM:
        return StoreError::Kind::readOnly;
    default:
        return StoreError::Kind::diskFailure;
    }
}

std::optional<StoreError::Kind> kindOf(int extendedCode, int systemError, const QString& path)
{
    switch (extendedCode & 0xff) {
    case SQLITE_FULL:
        return StoreError::Kind::diskFull;
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_AUTH:
        return StoreError::Kind::readOnly;
    case SQLITE_CANTOPEN:
        // The folder or file refused (or a folder on the way is missing): the file is unreachable,
        // not damaged. A disk out of entries refuses to make the store or its log and index files
        // too, and SQLite keeps the system's reason only now and then: the disk is asked.
        return systemError == ENOSPC || systemError == EDQUOT || diskIsFull(QFileInfo(path).absolutePath())
            ? StoreError::Kind::diskFull
            : StoreError::Kind::readOnly;
    case SQLITE_IOERR:
        return kindOfSystemError(systemError);
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return StoreError::Kind::busy;
    default:
        return std::nullopt;
    }
}

QString textOf(StoreError::Kind kind, const QString& file)
{
    const QString keep = QStringLiteral("Файл не удаляйте: в нём ваши данные.");
    switch (kind) {
    case StoreError::Kind::diskFull:
        return QStringLiteral("Нет места на диске: не удалось записать %1. Освободите место и попробуйте снова. %2")
            .arg(file, keep);
    case StoreError::Kind::readOnly:
        return QStringLiteral("Папка или файл только для чтения: не удалось открыть для записи %1. Разрешите запись "
                              "в папку и файл и попробуйте снова. %2")
            .arg(file, keep);
    case StoreError::Kind::diskFailure:
        return QStringLiteral("Ошибка диска при чтении или записи %1. Проверьте диск и попробуйте снова. %2").arg(file, keep);
    case StoreError::Kind::busy:
        return QStringLiteral("Файл %1 занят другой программой (возможно, приложение уже запущено). Закройте её и "
                              "попробуйте снова.")
            .arg(file);
    case StoreError::Kind::failed:
    case StoreError::Kind::notAStore:
        break;
    }
    return {};
}

} // namespace

std::optional<StoreError> StoreError::fromEnvironment(const SQLite::Exception& failure, sqlite3* handle, const QString& path)
{
    const int systemError = handle ? sqlite3_system_errno(handle) : 0;
    // A failure thrown without a connection carries its primary code only.
    const int code = failure.getExtendedErrorCode() != -1 ? failure.getExtendedErrorCode() : failure.getErrorCode();
    const std::optional<Kind> kind = kindOf(code, systemError, path);
    if (!kind)
        return std::nullopt;
    return StoreError(textOf(*kind, QDir::toNativeSeparators(path)), *kind);
}

} // namespace zd
