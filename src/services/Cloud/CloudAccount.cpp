#include "services/Cloud/CloudAccount.h"

#include "core/PersistentLibrary.h"
#include "core/ProducerProfile.h"
#include "models/Models.h"
#include "platform/AppPaths.h"
#include "platform/FileSystem.h"
#include "platform/Settings.h"
#include "services/Music/AudioPlayerService.h"
#include "services/Cloud/CloudWorkspace.h"
#include "services/Cloud/CommunityAttachment.h"
#include "services/Music/MediaLibraryService.h"
#include "services/Planner/ReminderService.h"
#include "store/ModelContainer.h"
#include "store/ModelContext.h"

#include <QCoreApplication>
#include <QCoro/QCoroNetworkReply>
#include <QDir>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QPointer>
#include <QTime>

#include <algorithm>
#include <cmath>
#include <limits>

namespace zd {

namespace {

constexpr auto cloudSession = APICredential::cloudSession;

// One manager for the whole process, as the platform's shared session. Owned by the application
// object so that it goes away before Qt does.
QNetworkAccessManager& network()
{
    static QPointer<QNetworkAccessManager> manager;
    if (!manager)
        manager = new QNetworkAccessManager(QCoreApplication::instance());
    return *manager;
}

struct DeleteLater {
    void operator()(QObject* object) const { object->deleteLater(); }
};

bool sameOrigin(const QUrl& a, const QUrl& b)
{
    const int defaultPort = a.scheme() == QLatin1String("https") ? 443 : 80;
    return a.scheme() == b.scheme() && a.host().compare(b.host(), Qt::CaseInsensitive) == 0
        && a.port(defaultPort) == b.port(defaultPort);
}

// Qt reports some HTTP statuses as errors too; only these mean that the transfer itself failed.
bool isTransferFailure(QNetworkReply::NetworkError error)
{
    return error != QNetworkReply::NoError && error < QNetworkReply::ContentAccessDenied;
}

QString refusalMessage(qint64 status, const QByteArray& body)
{
    const auto json = nlohmann::json::parse(body.constBegin(), body.constEnd(), nullptr, false);
    if (json.is_object()) {
        const auto error = json.find("error");
        if (error != json.end() && error->is_string())
            return QString::fromStdString(error->get<std::string>());
    }
    return QStringLiteral("Сервер недоступен (%1)").arg(status);
}

QString text(const nlohmann::json& json, const char* key)
{
    return QString::fromStdString(json.at(key).get<std::string>());
}

std::string utf8(const QString& text)
{
    return text.toStdString();
}

// An integer member that may also arrive as a number with no fraction (3.0), as JSON allows.
qint64 integer(const nlohmann::json& value, const char* key)
{
    if (value.is_number_integer())
        return value.get<qint64>();
    if (value.is_number_float()) {
        const double number = value.get<double>();
        if (std::trunc(number) == number && std::abs(number) < 9.2e18)
            return static_cast<qint64>(number);
    }
    throw DecodingError(QStringLiteral("\"%1\" is not an integer").arg(QLatin1String(key)));
}

// The server's text of a refused upload: only from a JSON object whose members are all strings.
std::optional<QString> uploadRefusalMessage(const QByteArray& body)
{
    const auto json = nlohmann::json::parse(body.constBegin(), body.constEnd(), nullptr, false);
    if (!json.is_object())
        return std::nullopt;
    for (const auto& member : json.items()) {
        if (!member.value().is_string())
            return std::nullopt;
    }
    const auto error = json.find("error");
    if (error == json.end())
        return std::nullopt;
    return QString::fromStdString(error->get<std::string>());
}

// One path component: not empty, not "." or "..", no separator and no NUL.
bool isSafeFolderName(const QString& name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") && !name.contains(u'/')
        && !name.contains(u'\\') && !name.contains(QChar(u'\0'));
}

constexpr int mediaTimeout = 60000;

} // namespace

CloudError::CloudError(qint64 status, const QString& message)
    : Error(message)
    , status_(status)
{
}

TransferError::TransferError(QNetworkReply::NetworkError code, const QString& text)
    : Error(text)
    , code_(code)
{
}

void from_json(const nlohmann::json& json, CloudUser& user)
{
    user.id = text(json, "id");
    user.email = text(json, "email");
    user.name = text(json, "name");
    user.role = text(json, "role");
    user.profile.clear();
    for (const auto& [key, value] : json.at("profile").get<std::map<std::string, std::string>>())
        user.profile.insert(QString::fromStdString(key), QString::fromStdString(value));
    user.blocked = json.at("blocked").get<bool>();
    user.inactive = json.at("inactive").get<bool>();
    user.createdAt = json.at("createdAt").get<double>();
    user.lastActive = json.at("lastActive").get<double>();
    user.leadCount.reset();
    if (const auto leadCount = json.find("leadCount"); leadCount != json.end() && !leadCount->is_null())
        user.leadCount = integer(*leadCount, "leadCount");
}

void to_json(nlohmann::json& json, const CloudUser& user)
{
    nlohmann::json profile = nlohmann::json::object();
    for (auto it = user.profile.constBegin(); it != user.profile.constEnd(); ++it)
        profile[utf8(it.key())] = utf8(it.value());
    json = { { "id", utf8(user.id) },       { "email", utf8(user.email) },   { "name", utf8(user.name) },
             { "role", utf8(user.role) },   { "profile", profile },          { "blocked", user.blocked },
             { "inactive", user.inactive }, { "createdAt", user.createdAt }, { "lastActive", user.lastActive } };
    if (user.leadCount)
        json["leadCount"] = *user.leadCount;
}

void from_json(const nlohmann::json& json, UserReply& reply)
{
    reply.user = json.at("user").get<CloudUser>();
}

void from_json(const nlohmann::json& json, AuthReply& reply)
{
    reply.token = text(json, "token");
    reply.user = json.at("user").get<CloudUser>();
}

void from_json(const nlohmann::json& json, OKReply& reply)
{
    reply.ok = json.at("ok").get<bool>();
}

CloudAccount& CloudAccount::shared()
{
    // Never released: screens and pending requests may still refer to it while the process ends.
    static auto* instance = new CloudAccount(Environment {});
    return *instance;
}

CloudAccount::CloudAccount(Environment environment, QObject* parent)
    : QObject(parent)
    , environment_(std::move(environment))
{
}

CloudAccount::~CloudAccount() = default;

// The request.

std::optional<QUrl> CloudAccount::addressFor(const QString& path) const
{
    const QUrl base(environment_.baseUrl, QUrl::StrictMode);
    const QUrl url(environment_.baseUrl + path, QUrl::StrictMode);
    if (!base.isValid() || !url.isValid() || url.host().isEmpty())
        return std::nullopt;
    if (url.scheme() != QLatin1String("https") && url.scheme() != QLatin1String("http"))
        return std::nullopt;
    // A path that does not start with "/" could turn the base address into user info and send
    // the token to another host.
    if (!sameOrigin(url, base))
        return std::nullopt;
    return url;
}

QCoro::Task<QByteArray> CloudAccount::send(QString path, QString method, std::optional<QByteArray> body,
                                           std::optional<Cancellation> cancellation)
{
    const std::optional<QUrl> url = addressFor(path);
    if (!url)
        throw CloudError(0, QStringLiteral("Не настроен сервер"));

    QNetworkRequest request(*url);
    request.setTransferTimeout(static_cast<int>(environment_.transferTimeout.count()));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    const RawReply reply = co_await transfer(std::move(request), method.toLatin1(), std::move(body), std::move(cancellation));
    const qint64 status = reply.status.value_or(0);
    if (status >= 200 && status <= 299)
        co_return reply.body;
    throw CloudError(status, refusalMessage(status, reply.body));
}

QCoro::Task<CloudAccount::RawReply> CloudAccount::transfer(QNetworkRequest request, QByteArray verb,
                                                           std::optional<QByteArray> body,
                                                           std::optional<Cancellation> cancellation)
{
    if (cancellation)
        cancellation->throwIfCancelled();
    const QUrl url = request.url();
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    if (token_)
        request.setRawHeader(QByteArrayLiteral("Authorization"), QByteArrayLiteral("Bearer ") + token_->toUtf8());

    std::unique_ptr<QNetworkReply, DeleteLater> reply(body ? network().sendCustomRequest(request, verb, *body)
                                                           : network().sendCustomRequest(request, verb));

    // Redirects are followed only within the server's origin, so the token never reaches another host.
    std::optional<int> refusedRedirect;
    QObject::connect(reply.get(), &QNetworkReply::redirected, reply.get(),
                     [&refusedRedirect, raw = reply.get(), base = url](const QUrl& target) {
                         if (sameOrigin(base.resolved(target), base)) {
                             Q_EMIT raw->redirectAllowed();
                             return;
                         }
                         refusedRedirect = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
                         raw->abort();
                     });

    if (cancellation)
        QObject::connect(cancellation->notifier(), &detail::CancellationState::wasCancelled, reply.get(),
                         [raw = reply.get()] { raw->abort(); });

    co_await reply.get();

    if (cancellation)
        cancellation->throwIfCancelled();
    if (refusedRedirect)
        co_return RawReply { *refusedRedirect, QByteArray() };
    const QNetworkReply::NetworkError error = reply->error();
    // Nothing else aborts these replies: a cancelled transfer is the transfer time-out, which Qt
    // reports as a cancellation and would show the user as such.
    if (error == QNetworkReply::OperationCanceledError)
        throw TransferError(QNetworkReply::TimeoutError,
                            QCoreApplication::translate("QAbstractSocket", "Socket operation timed out"));
    if (isTransferFailure(error))
        throw TransferError(error, reply->errorString());
    const QVariant statusAttribute = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!statusAttribute.isValid() && error != QNetworkReply::NoError)
        throw TransferError(error, reply->errorString());

    RawReply out;
    if (statusAttribute.isValid())
        out.status = statusAttribute.toLongLong();
    out.body = reply->readAll();
    co_return out;
}

// Published fields: every assignment is announced, also one that keeps the value.

void CloudAccount::setUser(std::optional<CloudUser> user)
{
    user_ = std::move(user);
    Q_EMIT userChanged();
}

void CloudAccount::setContainer(std::shared_ptr<ModelContainer> container)
{
    container_ = std::move(container);
    Q_EMIT containerChanged();
}

void CloudAccount::setBusy(bool busy)
{
    busy_ = busy;
    Q_EMIT busyChanged();
}

void CloudAccount::setPreparing(bool preparing)
{
    preparing_ = preparing;
    Q_EMIT preparingChanged();
}

void CloudAccount::setMessage(const QString& message)
{
    message_ = message;
    Q_EMIT messageChanged();
}

void CloudAccount::setSyncMessage(const QString& message)
{
    syncMessage_ = message;
    Q_EMIT syncMessageChanged();
}

void CloudAccount::setConflict(bool conflict)
{
    conflict_ = conflict;
    Q_EMIT conflictChanged();
}

CredentialStore& CloudAccount::credentials() const
{
    return environment_.credentials ? *environment_.credentials : SecureCredentialStore::shared();
}

// The owner key.

bool CloudAccount::isOwnerAddress(const QString& email) const
{
    // Letter case does not make another address; spaces do.
    return email.toLower() == environment_.ownerEmail;
}

std::optional<QString> CloudAccount::readOwnerKey() const
{
    const QString path = environment_.ownerKeyFile.isEmpty()
        ? QDir(AppPaths::appDataDir()).filePath(QStringLiteral("owner-activation.secret"))
        : environment_.ownerKeyFile;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray data = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    return QString::fromUtf8(data).trimmed();
}

QByteArray CloudAccount::signInBody(const SignInForm& form) const
{
    const QString ownerKey = isOwnerAddress(form.email) ? readOwnerKey().value_or(QString()) : QString();
    const nlohmann::json body = {
        { "email", utf8(form.email) },
        { "password", utf8(form.password) },
        { "name", utf8(form.name) },
        { "profile",
          { { "legalName", utf8(form.legalName) },
            { "studio", utf8(form.studio) },
            { "telegram", utf8(form.telegram) },
            { "instagram", utf8(form.instagram) } } },
        { "acceptedDataPolicy", form.acceptedDataPolicy },
        { "verificationCode", utf8(form.verificationCode) },
        { "ownerKey", utf8(ownerKey) },
    };
    return QByteArray::fromStdString(body.dump());
}

// The session.

QCoro::Task<> CloudAccount::restore()
{
    if (busy_)
        co_return;
    setBusy(true);
    bool forgetToken = false;
    try {
        const std::optional<QString> stored = co_await credentials().read(cloudSession);
        token_ = stored;
        if (!token_) {
            setBusy(false);
            co_return;
        }
        const UserReply me = co_await request<UserReply>(QStringLiteral("/me"), QStringLiteral("GET"));
        setUser(me.user);
        co_await claimOwnerIfAvailable();
        co_await prepareAccount();
        setBusy(false);
        co_return;
    } catch (const CloudError& error) {
        setMessage(describe(error));
        forgetToken = error.status() == 401;
    } catch (const std::exception& error) {
        setMessage(describe(error));
    }
    if (forgetToken) {
        try {
            co_await credentials().remove(cloudSession);
        } catch (const KeychainError&) {
            // The refusal is what the user needs to see; a stale item is refused again next time.
        }
        token_.reset();
    }
    setBusy(false);
}

QCoro::Task<> CloudAccount::authenticate(SignInForm form)
{
    setBusy(true);
    setMessage(QString());
    try {
        const QByteArray body = signInBody(form);
        const QString path = form.registration ? QStringLiteral("/auth/register") : QStringLiteral("/auth/login");
        const AuthReply reply = co_await request<AuthReply>(path, QStringLiteral("POST"), body);
        co_await credentials().save(reply.token, cloudSession);
        token_ = reply.token;
        setUser(reply.user);
        co_await claimOwnerIfAvailable();
        co_await prepareAccount();
    } catch (const std::exception& error) {
        setMessage(describe(error));
    }
    setBusy(false);
}

QCoro::Task<> CloudAccount::refresh()
{
    bool signOut = false;
    try {
        const UserReply me = co_await request<UserReply>(QStringLiteral("/me"), QStringLiteral("GET"));
        setUser(me.user);
        setMessage(QString());
        co_return;
    } catch (const CloudError& error) {
        setMessage(describe(error));
        signOut = error.status() == 401 || error.status() == 403;
    } catch (const std::exception& error) {
        setMessage(describe(error));
    }
    if (!signOut)
        co_return;
    setUser(std::nullopt);
    setContainer(nullptr);
    token_.reset();
    try {
        co_await credentials().remove(cloudSession);
    } catch (const KeychainError&) {
        // The session is already gone here; an item left behind is refused at the next restore.
    }
}

QCoro::Task<> CloudAccount::logout()
{
    if (syncing_) {
        setMessage(QStringLiteral("Дождитесь окончания синхронизации"));
        co_return;
    }
    co_await sync();
    try {
        const QByteArray body = QByteArray::fromStdString(nlohmann::json::object().dump());
        co_await request<OKReply>(QStringLiteral("/auth/logout"), QStringLiteral("POST"), body);
        co_await credentials().remove(cloudSession);
    } catch (const std::exception& error) {
        setMessage(describe(error));
        co_return;
    }
    if (environment_.stopAudio)
        environment_.stopAudio();
    else
        AudioPlayerService::shared().stop();
    if (environment_.cancelReminders)
        environment_.cancelReminders();
    else
        ReminderService::shared().cancelAll();
    generation_ = QUuid::createUuid();
    token_.reset();
    setUser(std::nullopt);
    setContainer(nullptr);
    baseline_.reset();
    setMessage(QString());
}

QCoro::Task<> CloudAccount::claimOwnerIfAvailable()
{
    if (!user_)
        co_return;
    if (user_->role == QLatin1String("owner") || !isOwnerAddress(user_->email))
        co_return;
    const std::optional<QString> key = readOwnerKey();
    if (!key)
        co_return;
    const nlohmann::json body = { { "key", utf8(*key) } };
    co_await request<OKReply>(QStringLiteral("/owner/claim"), QStringLiteral("POST"),
                              QByteArray::fromStdString(body.dump()));
    const UserReply me = co_await request<UserReply>(QStringLiteral("/me"), QStringLiteral("GET"));
    setUser(me.user);
}

// The account's store.

QCoro::Task<> CloudAccount::prepareAccount()
{
    setPreparing(true);
    const std::optional<CloudUser> user = user_;
    if (!user) {
        setPreparing(false);
        co_return;
    }
    // Edits not yet autosaved in the store being replaced would go with it.
    if (container_) {
        try {
            container_->mainContext().save();
        } catch (...) {
            setPreparing(false);
            throw;
        }
    }
    // A pass still waiting for the server belongs to the store being replaced: the new
    // generation makes it drop its result.
    generation_ = QUuid::createUuid();
    setContainer(nullptr);
    baseline_.reset();
    version_ = 0;
    setConflict(false);
    std::shared_ptr<ModelContainer> container;
    try {
        container = openAccountStore(*user);
    } catch (...) {
        setPreparing(false);
        throw;
    }
    writeProfileSettings(*user);
    setContainer(std::move(container));
    co_await sync();
    setPreparing(false);
}

std::shared_ptr<ModelContainer> CloudAccount::openAccountStore(const CloudUser& user)
{
    const QString root = MediaLibraryService::storageRoot();
    // The id is the server's text; it may name one folder inside "Accounts" and nothing else.
    if (!isSafeFolderName(user.id))
        throw FileError(QStringLiteral("Сервер прислал недопустимый идентификатор аккаунта, папку для него создать нельзя"));
    const QString folder = QDir(root).filePath(QStringLiteral("Accounts/") + user.id);
    FileSystem::makePath(folder);
    const QString storeFile = QDir(folder).filePath(QStringLiteral("Library.store"));

    if (user.role == QLatin1String("owner") && !FileSystem::itemExists(storeFile)) {
        // The owner's earlier local work carries over into the first account store.
        PersistentLibrary::shared().flush();
        const QString local = PersistentLibrary::databaseURL();
        if (QFileInfo::exists(local))
            PersistentLibrary::snapshot(local, storeFile);
    }

    auto container = std::make_shared<ModelContainer>(librarySchema(), storeFile);
    const QString statePath = QDir(folder).filePath(QStringLiteral("CloudSync.json"));
    stateURL_ = QUrl::fromLocalFile(statePath);
    if (const std::optional<WorkspaceReply> state = SyncStateFile::read(statePath)) {
        version_ = state->version;
        baseline_ = state->data.encoded();
    }
    return container;
}

void CloudAccount::writeProfileSettings(const CloudUser& user)
{
    Settings& settings = Settings::shared();
    const auto& fields = ProducerProfileKeys::profileFields();
    const auto named = [&fields](const char* name) -> const SettingKey<QString>& {
        return *std::find_if(fields.begin(), fields.end(), [name](const auto& field) { return qstrcmp(field.name, name) == 0; });
    };
    const SettingKey<QString>& producerName = named("profile.producerName");
    const SettingKey<QString>& email = named("profile.email");
    settings.set(producerName, user.name);
    settings.set(email, user.email);
    for (const auto& field : fields) {
        if (&field == &producerName || &field == &email)
            continue;
        // The profile's keys are the settings keys without "profile.".
        settings.set(field, user.profile.value(QString::fromUtf8(field.name).mid(8)));
    }
    settings.set(ProducerProfileKeys::completedRegistration, true);
}

// The workspace sync.

QString CloudAccount::syncedNow() const
{
    return QStringLiteral("Синхронизировано · ") + QLocale().toString(QTime::currentTime(), QLocale::ShortFormat);
}

QCoro::Task<> CloudAccount::sync()
{
    if (syncing_ || conflict_ || !container_)
        co_return;
    // Held for the whole pass: the context must outlive a preparation that replaces the container.
    std::shared_ptr<ModelContainer> container = container_;
    syncing_ = true;
    const QUuid generation = generation_;
    QString failure;
    std::optional<qint64> status;
    try {
        co_await runPass(std::move(container), generation);
        co_return;
    } catch (const CloudError& error) {
        failure = describe(error);
        status = error.status();
    } catch (const std::exception& error) {
        failure = describe(error);
    }
    // A failure that arrives after another store was prepared (or after sign-out) is that old
    // store's: it must not raise a conflict on, or refresh away, the session that followed.
    if (generation_ != generation) {
        syncing_ = false;
        co_return;
    }
    setSyncMessage(failure);
    if (status == 409)
        setConflict(true);
    if (status == 401 || status == 403)
        co_await refresh();
    syncing_ = false;
}

QCoro::Task<> CloudAccount::runPass(std::shared_ptr<ModelContainer> container, QUuid generation)
{
    ModelContext& context = container->mainContext();
    context.save();
    const CloudWorkspace local = CloudWorkspace::capture(context);
    const QByteArray localBytes = local.encoded();

    const WorkspaceReply server = co_await request<WorkspaceReply>(QStringLiteral("/workspace"), QStringLiteral("GET"));
    if (generation_ != generation) {
        syncing_ = false;
        co_return;
    }

    if (!baseline_ || baseline_->isEmpty()) {
        if (server.version != 0 || local.isEmpty()) {
            takeServerCopy(context, server);
            setSyncMessage(QStringLiteral("Синхронизировано"));
            syncing_ = false;
            co_return;
        }
        // Nothing agreed yet and nothing on the server: everything local counts as a change.
        version_ = 0;
        CloudWorkspace empty;
        empty.schemaVersion = CloudWorkspace::currentSchemaVersion;
        baseline_ = empty.encoded();
    }

    if (localBytes != *baseline_) {
        if (server.version != version_) {
            setConflict(true);
            setSyncMessage(QStringLiteral("Есть изменения на другом устройстве. Локальная копия сохранена."));
            syncing_ = false;
            co_return;
        }
        const QByteArray body = WorkspaceReply { server.version, local, std::nullopt }.body();
        const VersionReply sent = co_await request<VersionReply>(QStringLiteral("/workspace"), QStringLiteral("PUT"), body);
        if (generation_ != generation) {
            syncing_ = false;
            co_return;
        }
        version_ = sent.version;
        saveState(local);
        setSyncMessage(syncedNow());
        syncing_ = false;
        co_return;
    }

    // The local workspace encodes to the baseline here, so a server document equal to it does too;
    // only a different one needs encoding, which on a large workspace costs as much as the capture.
    const auto serverAtBaseline = [&] { return server.data == local || server.data.encoded() == *baseline_; };
    if (server.version != version_ || !serverAtBaseline()) {
        // An edit made while the request was out is the user's newest work: leave it for the next pass.
        if (CloudWorkspace::capture(context).encoded() != localBytes) {
            syncing_ = false;
            co_return;
        }
        takeServerCopy(context, server);
    }
    setSyncMessage(syncedNow());
    syncing_ = false;
}

void CloudAccount::takeServerCopy(ModelContext& context, const WorkspaceReply& reply)
{
    reply.data.apply(context);
    version_ = reply.version;
    try {
        saveState(reply.data);
    } catch (const FileError&) {
        // The store holds the server's copy now. Were the baseline left behind, the next pass could
        // take the first-synchronisation branch again and overwrite edits made in between.
        baseline_ = reply.data.encoded();
        throw;
    }
}

void CloudAccount::saveState(const CloudWorkspace& workspace)
{
    if (!stateURL_)
        return;
    const QByteArray canonical = workspace.encoded();
    SyncStateFile::write(stateURL_->toLocalFile(), version_, workspace);
    baseline_ = canonical;
}

namespace {

// "Conflict-<seconds>.json", or with "-2", "-3", ... when that name is taken: a copy never
// replaces an earlier one, which may be the only one left of a workspace.
QString freeConflictName(const QString& folder)
{
    const QString stem = QStringLiteral("Conflict-") + QString::number(QDateTime::currentSecsSinceEpoch());
    QString name = stem + QStringLiteral(".json");
    for (int n = 2; FileSystem::itemExists(QDir(folder).filePath(name)); ++n)
        name = stem + QStringLiteral("-%1.json").arg(n);
    return name;
}

} // namespace

QCoro::Task<> CloudAccount::resolveUsingServer()
{
    if (syncing_ || !container_ || !stateURL_)
        co_return;
    syncing_ = true;
    const std::shared_ptr<ModelContainer> container = container_;
    const QUuid generation = generation_;
    QString failure;
    try {
        const QString folder = QFileInfo(stateURL_->toLocalFile()).absolutePath();
        const QString copyName = freeConflictName(folder);
        ModelContext& context = container->mainContext();
        FileSystem::writeFileAtomically(QDir(folder).filePath(copyName), CloudWorkspace::capture(context).encoded());

        const WorkspaceReply server = co_await request<WorkspaceReply>(QStringLiteral("/workspace"), QStringLiteral("GET"));
        if (generation_ != generation) {
            syncing_ = false;
            co_return;
        }
        takeServerCopy(context, server);
        setConflict(false);
        setSyncMessage(QStringLiteral("Обновлено. Прежняя копия: ") + copyName);
        syncing_ = false;
        co_return;
    } catch (const std::exception& error) {
        failure = describe(error);
    }
    if (generation_ == generation)
        setSyncMessage(failure);
    syncing_ = false;
}

// Media.

QCoro::Task<CommunityAttachment> CloudAccount::uploadMedia(QByteArray data, QString name, QString purpose)
{
    const QString fallback = QStringLiteral("Не удалось загрузить файл");
    std::optional<QUrl> url = addressFor(QStringLiteral("/media/upload"));
    if (!url)
        throw CloudError(0, fallback);
    // Every byte outside the unreserved set is escaped, so "&", "=" and "+" in a name stay its own.
    const auto encoded = [](const QString& value) { return QString::fromLatin1(QUrl::toPercentEncoding(value)); };
    url->setQuery(QStringLiteral("name=%1&purpose=%2").arg(encoded(name), encoded(purpose)), QUrl::StrictMode);

    QNetworkRequest request(*url);
    request.setTransferTimeout(mediaTimeout);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/octet-stream"));
    const RawReply reply = co_await transfer(std::move(request), QByteArrayLiteral("POST"), std::move(data));
    const qint64 status = reply.status.value_or(500);
    if (status >= 200 && status <= 299)
        co_return decode<CommunityAttachment>(reply.body);
    throw CloudError(status, uploadRefusalMessage(reply.body).value_or(fallback));
}

QCoro::Task<QByteArray> CloudAccount::mediaData(QString id)
{
    const QString unavailable = QStringLiteral("Файл недоступен");
    const std::optional<QUrl> url = addressFor(QStringLiteral("/media/") + id);
    if (!url)
        throw CloudError(0, unavailable);
    QNetworkRequest request(*url);
    request.setTransferTimeout(mediaTimeout);
    const RawReply reply = co_await transfer(std::move(request), QByteArrayLiteral("GET"), std::nullopt);
    const qint64 status = reply.status.value_or(500);
    if (status != 200)
        throw CloudError(status, unavailable);
    co_return reply.body;
}

} // namespace zd
