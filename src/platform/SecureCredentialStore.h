#pragma once

#include "base/Error.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

namespace zd {

// The named slots of the keychain; the raw value is the item's account name.
enum class APICredential {
    youtubeAPIKey,
    cloudSession,
};

QString rawValue(APICredential slot);

// A refusal of the keychain, carrying the keychain's result code. message(): "Ошибка Keychain (<status>)".
class KeychainError : public Error {
public:
    explicit KeychainError(qint32 status);
    // No keychain at all: no Secret Service on the session bus (status -25291). The message says
    // what is missing and what to install or start.
    static KeychainError serviceMissing();
    qint32 status() const { return status_; }

private:
    KeychainError(qint32 status, const QString& message);

    qint32 status_;
};

// Reads, saves and deletes one text per slot. The session uses this interface so that tests can
// bring a store of their own; the application uses SecureCredentialStore.
//
// The operations are coroutines because the keychain answers over D-Bus: awaiting keeps the
// main thread's event loop running without a nested loop, and each operation still finishes its
// keychain calls, in order, before its caller's next step.
class CredentialStore {
public:
    virtual ~CredentialStore() = default;

    // The stored text, or none when the slot holds no item. Throws KeychainError.
    virtual QCoro::Task<std::optional<QString>> read(APICredential slot) = 0;
    // Replaces the slot's item: the old item is deleted, then a new one added. Throws KeychainError
    // (when the add fails, the old item is already gone).
    virtual QCoro::Task<> save(QString value, APICredential slot) = 0;
    // Removes the slot's item; a slot without an item is not an error. Throws KeychainError.
    virtual QCoro::Task<> remove(APICredential slot) = 0;
};

// The system keychain (Secret Service) through QtKeychain. Never falls back to a plain file:
// without a keychain every operation fails, with KeychainError::serviceMissing() when the session
// bus offers no Secret Service.
class SecureCredentialStore final : public CredentialStore {
public:
    using KeychainError = zd::KeychainError;

    // QtKeychain's outcomes expressed in the keychain result codes the messages show.
    enum Status : qint32 {
        success = 0,
        itemNotFound = -25300,
        userCanceled = -128,
        authFailed = -25293,
        notAvailable = -25291,
        unimplemented = -4,
        cannotDelete = -25244,
        internalError = -26276,
    };

    // The Secret Service's name on the session bus.
    static inline const QString secretServiceName = QStringLiteral("org.freedesktop.secrets");

    static SecureCredentialStore& shared();
    // The keychain service shared by every slot.
    static QString serviceName();

    QCoro::Task<std::optional<QString>> read(APICredential slot) override;
    QCoro::Task<> save(QString value, APICredential slot) override;
    QCoro::Task<> remove(APICredential slot) override;
};

} // namespace zd
