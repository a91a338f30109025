/*
 * Gives the local library's own failures a numeric code and a message, built by one factory per
 * code so that the number and its text stay paired.
 */
#pragma once

#include "base/Error.h"

#include <QString>

namespace zd {

// A failure that the local library raises itself (file-system failures travel as FileError).
class StorageError : public Error {
public:
    // The numbers are written out because code() hands them to callers as plain integers;
    // inserting a case must not shift the others.
    enum Code {
        SnapshotFailed = 1,
        StoreMissing = 2,
        NoValidProfile = 3,
    };

    // Not explicit, which lets the factories return a braced code and message.
    StorageError(int code, const QString& message)
        : Error(message)
        , code_(code)
    {
    }

    static QString domain() { return QStringLiteral("ZADUDOZERE.Storage"); }
    int code() const { return code_; }

    static StorageError snapshotFailed(const QString& reason) { return { SnapshotFailed, reason }; }
    static StorageError storeMissing()
    {
        // Fixed text for the user, unlike snapshotFailed(), which passes on the caller's reason.
        return { StoreMissing,
                 QStringLiteral("База в Документах недоступна. Проверьте папку VELMORA CRM Library/Database и резервные "
                                "копии в Backups. Новая пустая база не создана.") };
    }
    static StorageError noValidProfile()
    {
        return { NoValidProfile,
                 QStringLiteral("Не найден исправный профиль. База лидов и музыка сохранены. Восстановите Profile.json "
                                "из копии папки VELMORA CRM Library или из Backups и запустите приложение снова.") };
    }

private:
    int code_;
};

} // namespace zd
