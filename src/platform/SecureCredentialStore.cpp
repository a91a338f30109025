#include "platform/SecureCredentialStore.h"

#include "platform/SessionBus.h"

#include <QCoro/QCoroSignal>
#include <QStringDecoder>

#include <qt6keychain/keychain.h>

namespace zd {

QString rawValue(APICredential slot)
{
    switch (slot) {
    case APICredential::youtubeAPIKey:
        return QStringLiteral("youtubeAPIKey");
    case APICredential::cloudSession:
        return QStringLiteral("cloudSession");
    }
    Q_UNREACHABLE();
}

KeychainError::KeychainError(qint32 status)
    : KeychainError(status, QStringLiteral("Ошибка Keychain (%1)").arg(status))
{
}

KeychainError::KeychainError(qint32 status, const QString& message)
    : Error(message)
    , status_(status)
{
}

KeychainError KeychainError::serviceMissing()
{
    return KeychainError(SecureCredentialStore::notAvailable,
                         QStringLiteral("Не найдена служба хранения паролей (Secret Service) в сеансе D-Bus, поэтому вход "
                                        "нельзя сохранить. Установите и запустите gnome-keyring (пакет gnome-keyring) или "
                                        "другую службу Secret Service, например KeePassXC, и войдите снова."));
}

namespace {

qint32 statusOf(QKeychain::Error error)
{
    using S = SecureCredentialStore;
    switch (error) {
    case QKeychain::NoError:
        return S::success;
    case QKeychain::EntryNotFound:
        return S::itemNotFound;
    case QKeychain::AccessDeniedByUser:
        return S::userCanceled;
    case QKeychain::AccessDenied:
        return S::authFailed;
    case QKeychain::NoBackendAvailable:
        return S::notAvailable;
    case QKeychain::NotImplemented:
        return S::unimplemented;
    case QKeychain::CouldNotDeleteEntry:
        return S::cannotDelete;
    case QKeychain::OtherError:
        break;
    }
    return S::internalError;
}

// Starts a job for the slot and resumes once the keychain has answered. The job deletes itself
// later: it still runs code of its own after announcing that it finished, and this coroutine resumes
// inside that announcement.
template <class Job>
QCoro::Task<qint32> run(Job* job, APICredential slot)
{
    job->setAutoDelete(true);
    job->setInsecureFallback(false);
    job->setKey(rawValue(slot));
    auto finished = qCoro(job, &QKeychain::Job::finished);
    job->start();
    co_await finished;
    co_return statusOf(job->error());
}

// Throws the error for a refused job. Without a Secret Service on the bus the keychain library
// reports only a generic failure; the user needs to know what is missing.
QCoro::Task<> refuse(qint32 status)
{
    const bool offered = co_await SessionBus::offers(SecureCredentialStore::secretServiceName);
    if (!offered)
        throw KeychainError::serviceMissing();
    throw KeychainError(status);
}

std::optional<QString> decodeUtf8(const QByteArray& data)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(data);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

} // namespace

SecureCredentialStore& SecureCredentialStore::shared()
{
    static SecureCredentialStore instance;
    return instance;
}

QString SecureCredentialStore::serviceName()
{
    // Fixed for good: items stored under another name would be orphaned.
    return QStringLiteral("local.zadudozere.ZADUDOZERE.api-credentials");
}

QCoro::Task<std::optional<QString>> SecureCredentialStore::read(APICredential slot)
{
    auto* job = new QKeychain::ReadPasswordJob(serviceName());
    const qint32 status = co_await run(job, slot);
    if (status == itemNotFound)
        co_return std::nullopt;
    if (status != success)
        co_await refuse(status);
    // Read while the job is alive: it is deleted only once control is back in the event loop.
    co_return decodeUtf8(job->binaryData());
}

QCoro::Task<> SecureCredentialStore::save(QString value, APICredential slot)
{
    co_await remove(slot);
    auto* job = new QKeychain::WritePasswordJob(serviceName());
    job->setBinaryData(value.toUtf8());
    const qint32 status = co_await run(job, slot);
    if (status != success)
        co_await refuse(status);
}

QCoro::Task<> SecureCredentialStore::remove(APICredential slot)
{
    auto* job = new QKeychain::DeletePasswordJob(serviceName());
    const qint32 status = co_await run(job, slot);
    if (status != success && status != itemNotFound)
        co_await refuse(status);
}

} // namespace zd
