#pragma once

#include "base/Error.h"
#include "platform/FileWork.h"
#include "platform/SecureCredentialStore.h"
#include "services/Cloud/CloudReplies.h"
#include "services/Cloud/CloudTransport.h"
#include "services/Cloud/CommunityAttachment.h"
#include "services/Cloud/MediaTransfer.h"
#include "services/Cloud/WireFormat.h"
#include "services/Cloud/WorkspaceSync.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace zd {

class ModelContainer;

// The backend an account talks to when it is given none: the application's (ZADUDOZERE_BASE_URL).
QString defaultServerAddress();
// Replaces it for the whole program. Tests: an account no test server was given must never reach
// a server of the application's that happens to run on this machine.
void setDefaultServerAddress(const QString& address);

// The signed-in session: who is signed in, the account's store, the session token, and the
// typed JSON request every backend call goes through. The one face of the backend for the
// screens: the workspace sync (WorkspaceSync) and the media files (MediaTransfer) are its parts.
// Main thread only.
class CloudAccount : public QObject {
    Q_OBJECT
    Q_PROPERTY(std::optional<zd::CloudUser> user READ user NOTIFY userChanged)
    Q_PROPERTY(std::shared_ptr<zd::ModelContainer> container READ container NOTIFY containerChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(bool preparing READ preparing NOTIFY preparingChanged)
    Q_PROPERTY(QString message READ message NOTIFY messageChanged)
    Q_PROPERTY(QString syncMessage READ syncMessage NOTIFY syncMessageChanged)
    Q_PROPERTY(bool conflict READ conflict NOTIFY conflictChanged)

public:
    // What the account talks to. The defaults are the application's; tests replace them.
    struct Environment {
        QString baseUrl = defaultServerAddress();
        QString ownerEmail = QStringLiteral(ZADUDOZERE_OWNER_EMAIL);
        QString ownerKeyFile;                    // empty: "owner-activation.secret" in the data folder
        CredentialStore* credentials = nullptr;  // null: the system keychain
        std::chrono::milliseconds transferTimeout { 45000 };
        std::function<void()> stopAudio;         // null: the shared audio player's stop()
        std::function<void()> cancelReminders;   // null: the shared reminder service's cancelAll()
    };

    // The values of the sign-in form, sent as typed.
    struct SignInForm {
        bool registration = false;
        QString email;
        QString password;
        QString name;
        QString legalName;
        QString studio;
        QString telegram;
        QString instagram;
        bool acceptedDataPolicy = false;
        QString verificationCode;
    };

    // The one instance of the application. Created on first use; reads nothing until restore().
    static CloudAccount& shared();

    explicit CloudAccount(Environment environment, QObject* parent = nullptr);
    ~CloudAccount() override;

    // Published state.
    const std::optional<CloudUser>& user() const { return user_; }
    const std::shared_ptr<ModelContainer>& container() const { return container_; }
    bool busy() const { return busy_; }
    bool preparing() const { return preparing_; }
    const QString& message() const { return message_; }
    const QString& syncMessage() const { return sync_.syncMessage(); }
    bool conflict() const { return sync_.conflict(); }
    bool serverWentBack() const { return sync_.serverWentBack(); }
    // The last pass failed (syncMessage says why), until one reaches an outcome.
    bool syncFailed() const { return sync_.failed(); }
    // What a pass said when it kept the store's rows in a "Conflict-" copy, until seen.
    const QString& keptCopy() const { return sync_.keptCopy(); }
    void forgetKeptCopy() { sync_.forgetKeptCopy(); }

    // Unpublished state. The token is read by the screens that hand it on.
    const std::optional<QString>& token() const { return transport_.token(); }
    const std::optional<QByteArray>& baseline() const { return sync_.baseline(); }
    qint64 version() const { return sync_.version(); }
    bool syncing() const { return sync_.syncing(); }
    // The account's folder ("Accounts/<user id>"), where the "Conflict-" copies go.
    const std::optional<QString>& accountFolder() const { return sync_.accountFolder(); }
    const QUuid& generation() const { return generation_; }
    // The server's origin that every request path is joined to (the picture views load the
    // public avatar addresses from it).
    const QString& baseUrl() const { return environment_.baseUrl; }

    // The typed JSON request: base address + path, the session token held at this moment, and
    // the reply decoded into T. Throws CloudError for a refusal or a missing address,
    // TransferError when the transfer fails and DecodingError when a success is not a T.
    // Cancelling `cancellation` (the caller going away) aborts the transfer at once and throws
    // CancelledError, so nothing is left waiting for a reply nobody wants.
    template <class T>
    QCoro::Task<T> request(QString path, QString method, std::optional<QByteArray> body = std::nullopt,
                           std::optional<Cancellation> cancellation = std::nullopt)
    {
        const QByteArray data
            = co_await transport_.send(std::move(path), std::move(method), std::move(body), std::move(cancellation));
        co_return decode<T>(data);
    }
    // The same with the reply read on the file-work threads, for replies as large as a whole
    // workspace (tens of megabytes take a second to read).
    template <class T>
    QCoro::Task<T> requestReadAside(QString path, QString method, std::optional<QByteArray> body = std::nullopt)
    {
        QByteArray data = co_await transport_.send(std::move(path), std::move(method), std::move(body), std::nullopt);
        auto reading = FileWork::run([data = std::move(data)] { return decode<T>(data); });
        co_return co_await reading;
    }

    // The session operations never fail to their caller: the outcome is left in the fields above.
    // A restore for the user whose store is open already only takes the account the server
    // sends: the store, its generation and every screen and run on it stay.
    QCoro::Task<> restore();
    QCoro::Task<> authenticate(SignInForm form);
    QCoro::Task<> refresh();
    QCoro::Task<> logout();
    // At the application's end: the account's store saved and closed. The user and the session
    // stay (the keychain keeps it for the next start).
    void closeStore() { releaseContainer(); }

    // One pass of the workspace sync (WorkspaceSync::sync): sends the local workspace, takes the
    // server's copy, does nothing, or raises the conflict. Never fails: the outcome is left in
    // syncMessage, conflict, version, baseline and the agreement the account's store keeps.
    QCoro::Task<> sync() { return sync_.sync(); }
    // Keeps the local workspace in a "Conflict-" copy in the account's folder, then takes the
    // server's copy and clears the conflict. Never fails: a failure is left in syncMessage.
    QCoro::Task<> resolveUsingServer() { return sync_.resolveUsingServer(); }

    // Sends a file's bytes to the server's media store; purpose is "attachment" or "avatar".
    // Throws CloudError for a refusal, TransferError, or DecodingError for an incomplete record.
    QCoro::Task<CommunityAttachment> uploadMedia(QByteArray data, QString name, QString purpose)
    {
        return media_.upload(std::move(data), std::move(name), std::move(purpose));
    }
    // A stored file's bytes; the id is one path segment, whatever it holds. Throws CloudError (any status but 200: "Файл недоступен") or TransferError.
    QCoro::Task<QByteArray> mediaData(QString id) { return media_.download(std::move(id)); }

    // The sign-in screen empties the message when the user switches between login and registration.
    void clearMessage() { setMessage(QString()); }

    // Takes the account the server sent back for a change made by this session (the profile
    // editor's save), only while that session still stands: the generation and the user id
    // are those of the request's start. A reply outliving a sign-out, or arriving after another
    // account signed in, would otherwise bring the old account back. Returns whether it was taken.
    bool adoptUpdatedUser(const QUuid& startedGeneration, const QString& startedUserId, CloudUser updated);
    // Whether the session that began with this generation and user id still stands.
    bool sessionUnchanged(const QUuid& startedGeneration, const QString& startedUserId) const;

    // A success's body read as T (wire::decode). Throws DecodingError.
    template <class T>
    static T decode(const QByteArray& data)
    {
        return wire::decode<T>(data);
    }

Q_SIGNALS:
    void userChanged();
    void containerChanged();
    void busyChanged();
    void preparingChanged();
    void messageChanged();
    void syncMessageChanged();
    void conflictChanged();
    // syncFailed() or keptCopy() changed.
    void syncOutcomeChanged();

private:
    friend struct CloudAccountTestProbe;

    QCoro::Task<> claimOwnerIfAvailable();
    // Opens the signed-in user's own store, loads its sync state, mirrors the account into the
    // profile settings and runs the first pass. Throws the first failure before the pass.
    QCoro::Task<> prepareAccount();
    // "Accounts/<user id>" under the storage root. Throws FileError for an id that is no plain
    // folder name.
    static QString accountFolderFor(const CloudUser& user);
    // Opens the account's store in its folder (made first); an owner's first store starts as a
    // copy of the local one. `storeExisted`: the file held a store before.
    std::shared_ptr<ModelContainer> openAccountStore(const CloudUser& user, const QString& folder, bool& storeExisted);
    // Loads every record of the store between the event loop's turns, and meanwhile takes
    // today's copy of it for the account `snapshotFor` on the file-work threads.
    static QCoro::Task<> loadAccountStore(std::shared_ptr<ModelContainer> container,
                                          std::optional<QString> snapshotFor);
    // Whether the file holds an account's store, as against nothing worth keeping yet.
    static bool holdsAStore(const QString& storeFile);
    void writeProfileSettings(const CloudUser& user);

    // Whether this user is signed in with the account's store open and ready.
    bool hasOpenStoreFor(const QString& userId) const;
    bool isOwnerAddress(const QString& email) const;
    // The trimmed owner key, or none when the key file is missing or cannot be read.
    std::optional<QString> readOwnerKey() const;
    QByteArray signInBody(const SignInForm& form) const;
    CredentialStore& credentials() const;

    void setUser(std::optional<CloudUser> user);
    void setContainer(std::shared_ptr<ModelContainer> container);
    // A session ends: the account's store is saved (a failure is shown as a failed flush), then let go.
    void releaseContainer();
    void setBusy(bool busy);
    void setPreparing(bool preparing);
    void setMessage(const QString& message);

    Environment environment_;
    CloudTransport transport_;
    MediaTransfer media_;
    WorkspaceSync sync_;

    std::optional<CloudUser> user_;
    std::shared_ptr<ModelContainer> container_;
    bool busy_ = false;
    bool preparing_ = false;
    QString message_;
    QUuid generation_ = QUuid::createUuid();
};

} // namespace zd
