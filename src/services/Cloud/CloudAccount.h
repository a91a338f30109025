#pragma once

#include "base/Error.h"
#include "platform/SecureCredentialStore.h"
#include "services/Cancellation.h"
#include "services/Cloud/CommunityAttachment.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QMap>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <nlohmann/json.hpp>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

namespace zd {

class ModelContainer;
class ModelContext;
struct CloudWorkspace;
struct WorkspaceReply;

// The server refused a call (status outside 200..299), or no address could be formed (status 0).
class CloudError : public Error {
public:
    CloudError(qint64 status, const QString& message);
    qint64 status() const { return status_; }

private:
    qint64 status_;
};

// The transfer itself failed: no connection, time-out, cancellation, secure-connection failure.
// message() is Qt's text for it.
class TransferError : public Error {
public:
    TransferError(QNetworkReply::NetworkError code, const QString& text);
    QNetworkReply::NetworkError code() const { return code_; }

private:
    QNetworkReply::NetworkError code_;
};

// A successful reply whose body is not the expected JSON.
class DecodingError : public Error {
public:
    using Error::Error;
};

// An account as the server describes it.
struct CloudUser {
    QString id;
    QString email;
    QString name;
    QString role;
    QMap<QString, QString> profile;
    bool blocked = false;
    bool inactive = false;
    double createdAt = 0;   // milliseconds since 1970
    double lastActive = 0;  // milliseconds since 1970
    std::optional<qint64> leadCount;

    bool operator==(const CloudUser&) const = default;
};

struct UserReply {
    CloudUser user;
};

struct AuthReply {
    QString token;
    CloudUser user;
};

struct OKReply {
    bool ok = false;
};

void from_json(const nlohmann::json& json, CloudUser& user);
void to_json(nlohmann::json& json, const CloudUser& user);
void from_json(const nlohmann::json& json, UserReply& reply);
void from_json(const nlohmann::json& json, AuthReply& reply);
void from_json(const nlohmann::json& json, OKReply& reply);

// The signed-in session: who is signed in, the account's store, the session token, and the
// typed JSON request every backend call goes through. Main thread only.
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
        QString baseUrl = QStringLiteral(ZADUDOZERE_BASE_URL);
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
    const QString& syncMessage() const { return syncMessage_; }
    bool conflict() const { return conflict_; }

    // Unpublished state. The token is read by the screens that hand it on.
    const std::optional<QString>& token() const { return token_; }
    const std::optional<QByteArray>& baseline() const { return baseline_; }
    qint64 version() const { return version_; }
    bool syncing() const { return syncing_; }
    const std::optional<QUrl>& stateURL() const { return stateURL_; }
    const QUuid& generation() const { return generation_; }

    // The typed JSON request: base address + path, the session token held at this moment, and
    // the reply decoded into T. Throws CloudError for a refusal or a missing address,
    // TransferError when the transfer fails and DecodingError when a success is not a T.
    // Cancelling `cancellation` (the caller going away) aborts the transfer at once and throws
    // CancelledError, so nothing is left waiting for a reply nobody wants.
    template <class T>
    QCoro::Task<T> request(QString path, QString method, std::optional<QByteArray> body = std::nullopt,
                           std::optional<Cancellation> cancellation = std::nullopt)
    {
        const QByteArray data = co_await send(std::move(path), std::move(method), std::move(body), std::move(cancellation));
        co_return decode<T>(data);
    }

    // The session operations never fail to their caller: the outcome is left in the fields above.
    QCoro::Task<> restore();
    QCoro::Task<> authenticate(SignInForm form);
    QCoro::Task<> refresh();
    QCoro::Task<> logout();

    // One pass of the workspace sync: sends the local workspace, takes the server's copy, does
    // nothing, or raises the conflict. Never fails: the outcome is left in syncMessage, conflict,
    // version, baseline and the account's "CloudSync.json".
    QCoro::Task<> sync();
    // Keeps the local workspace in a "Conflict-" copy beside the state file, then takes the
    // server's copy and clears the conflict. Never fails: a failure is left in syncMessage.
    QCoro::Task<> resolveUsingServer();

    // Sends a file's bytes to the server's media store; purpose is "attachment" or "avatar".
    // Throws CloudError for a refusal, TransferError, or DecodingError for an incomplete record.
    QCoro::Task<CommunityAttachment> uploadMedia(QByteArray data, QString name, QString purpose);
    // A stored file's bytes. Throws CloudError (any status but 200: "Файл недоступен") or TransferError.
    QCoro::Task<QByteArray> mediaData(QString id);

    // The sign-in screen empties the message when the user switches between login and registration.
    void clearMessage() { setMessage(QString()); }

    template <class T>
    static T decode(const QByteArray& data)
    {
        try {
            return nlohmann::json::parse(data.constBegin(), data.constEnd()).get<T>();
        } catch (const nlohmann::json::exception& error) {
            throw DecodingError(QString::fromUtf8(error.what()));
        }
    }

Q_SIGNALS:
    void userChanged();
    void containerChanged();
    void busyChanged();
    void preparingChanged();
    void messageChanged();
    void syncMessageChanged();
    void conflictChanged();

private:
    friend struct CloudAccountTestProbe;

    // A reply as it came: its HTTP status (none when the reply was not an HTTP reply) and body.
    struct RawReply {
        std::optional<qint64> status;
        QByteArray body;
    };

    // Sends the request and returns the body of a 2xx reply; throws for everything else.
    QCoro::Task<QByteArray> send(QString path, QString method, std::optional<QByteArray> body,
                                 std::optional<Cancellation> cancellation = std::nullopt);
    // Sends one request with the token held now, following redirects within the server's origin
    // only (a refused redirect comes back as that 3xx reply). Throws TransferError.
    QCoro::Task<RawReply> transfer(QNetworkRequest request, QByteArray verb, std::optional<QByteArray> body,
                                   std::optional<Cancellation> cancellation = std::nullopt);
    std::optional<QUrl> addressFor(const QString& path) const;

    QCoro::Task<> claimOwnerIfAvailable();
    // Opens the signed-in user's own store, loads its sync state, mirrors the account into the
    // profile settings and runs the first pass. Throws the first failure before the pass.
    QCoro::Task<> prepareAccount();
    // The synchronous part of the preparation; returns the opened container.
    std::shared_ptr<ModelContainer> openAccountStore(const CloudUser& user);
    void writeProfileSettings(const CloudUser& user);

    // The body of a pass between taking the context and the outcome; throws to the error path.
    QCoro::Task<> runPass(std::shared_ptr<ModelContainer> container, QUuid generation);
    // Applies the server's copy, follows its version and records it as the synchronised state.
    void takeServerCopy(ModelContext& context, const WorkspaceReply& reply);
    // Writes the state file for the workspace and the current version, then the baseline.
    void saveState(const CloudWorkspace& workspace);
    QString syncedNow() const;

    bool isOwnerAddress(const QString& email) const;
    // The trimmed owner key, or none when the key file is missing or cannot be read.
    std::optional<QString> readOwnerKey() const;
    QByteArray signInBody(const SignInForm& form) const;
    CredentialStore& credentials() const;

    void setUser(std::optional<CloudUser> user);
    void setContainer(std::shared_ptr<ModelContainer> container);
    void setBusy(bool busy);
    void setPreparing(bool preparing);
    void setMessage(const QString& message);
    void setSyncMessage(const QString& message);
    void setConflict(bool conflict);

    Environment environment_;

    std::optional<CloudUser> user_;
    std::shared_ptr<ModelContainer> container_;
    bool busy_ = false;
    bool preparing_ = false;
    QString message_;
    QString syncMessage_;
    bool conflict_ = false;
    std::optional<QString> token_;
    std::optional<QByteArray> baseline_;
    qint64 version_ = 0;
    bool syncing_ = false;
    std::optional<QUrl> stateURL_;
    QUuid generation_ = QUuid::createUuid();
};

} // namespace zd
