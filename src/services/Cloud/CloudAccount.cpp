#include "services/Cloud/CloudAccount.h"

#include "core/PersistentLibrary.h"
#include "core/ProducerProfile.h"
#include "models/Models.h"
#include "platform/AppPaths.h"
#include "platform/FileSystem.h"
#include "platform/FileWork.h"
#include "platform/UserFileWork.h"
#include "platform/Settings.h"
#include "services/Cloud/CloudWorkspace.h"
#include "services/Music/AudioPlayerService.h"
#include "services/Music/MediaLibraryService.h"
#include "services/Cloud/SignedInStore.h"
#include "services/Planner/ReminderService.h"
#include "services/StoreLoading.h"
#include "store/ModelContainer.h"
#include "store/ModelContext.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace zd {

namespace {

constexpr auto cloudSession = APICredential::cloudSession;

std::string utf8(const QString& text)
{
    return text.toStdString();
}

// One path component: not empty, not "." or "..", no separator and no NUL.
bool isSafeFolderName(const QString& name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") && !name.contains(u'/')
        && !name.contains(u'\\') && !name.contains(QChar(u'\0'));
}

QString& serverAddress()
{
    static QString address = QStringLiteral(ZADUDOZERE_BASE_URL);
    return address;
}

} // namespace

QString defaultServerAddress()
{
    return serverAddress();
}

void setDefaultServerAddress(const QString& address)
{
    serverAddress() = address;
}

CloudAccount& CloudAccount::shared()
{
    // Never released: screens and pending requests may still refer to it while the process ends.
    static auto* instance = [] {
        auto* account = new CloudAccount(Environment {});
        ReminderService::shared().setSignedInStore(signedInStore(*account));
        return account;
    }();
    return *instance;
}

CloudAccount::CloudAccount(Environment environment, QObject* parent)
    : QObject(parent)
    , environment_(std::move(environment))
    , transport_(environment_.baseUrl, environment_.transferTimeout)
    , media_(transport_)
    , sync_(*this)
{
    connect(&sync_, &WorkspaceSync::syncMessageChanged, this, &CloudAccount::syncMessageChanged);
    connect(&sync_, &WorkspaceSync::conflictChanged, this, &CloudAccount::conflictChanged);
    connect(&sync_, &WorkspaceSync::outcomeChanged, this, &CloudAccount::syncOutcomeChanged);
}

CloudAccount::~CloudAccount()
{
    // A pass or a restore still waiting on the server ends here, while the account is whole: woken
    // later (a late reply, or the program's end aborting every transfer) it would find it gone.
    // The new generation tells each of them that its outcome is nobody's.
    generation_ = QUuid::createUuid();
    transport_.endTransfers();
}

// Published fields: every assignment is announced, also one that keeps the value.

void CloudAccount::setUser(std::optional<CloudUser> user)
{
    user_ = std::move(user);
    Q_EMIT userChanged();
}

bool CloudAccount::hasOpenStoreFor(const QString& userId) const
{
    return user_ && user_->id == userId && container_ && !preparing_;
}

bool CloudAccount::sessionUnchanged(const QUuid& startedGeneration, const QString& startedUserId) const
{
    return generation_ == startedGeneration && user_ && user_->id == startedUserId;
}

bool CloudAccount::adoptUpdatedUser(const QUuid& startedGeneration, const QString& startedUserId, CloudUser updated)
{
    if (!sessionUnchanged(startedGeneration, startedUserId) || updated.id != startedUserId)
        return false;
    setUser(std::move(updated));
    return true;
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

void CloudAccount::releaseContainer()
{
    // Edits of the last second are not autosaved yet; the final pass does not run in a conflict
    // and cannot see an edit made while the server is told of the sign-out.
    if (container_)
        PersistentLibrary::shared().saveBeforeRelease(*container_);
    setContainer(nullptr);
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
        transport_.setToken(stored);
        if (!transport_.token()) {
            setBusy(false);
            co_return;
        }
        const UserReply me = co_await request<UserReply>(QStringLiteral("/me"), QStringLiteral("GET"));
        // Another window's gate restores too. For the account whose store is open already that
        // is a refresh: preparing it again would replace the store under the open windows, end
        // the runs working on it and drop a pass waiting for the server.
        const bool storeOpen = hasOpenStoreFor(me.user.id);
        setUser(me.user);
        co_await claimOwnerIfAvailable();
        if (!storeOpen)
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
        transport_.setToken(std::nullopt);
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
        transport_.setToken(reply.token);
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
    releaseContainer();
    transport_.setToken(std::nullopt);
    try {
        co_await credentials().remove(cloudSession);
    } catch (const KeychainError&) {
        // The session is already gone here; an item left behind is refused at the next restore.
    }
}

QCoro::Task<> CloudAccount::logout()
{
    if (sync_.syncing()) {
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
    transport_.setToken(std::nullopt);
    setUser(std::nullopt);
    releaseContainer();
    sync_.forgetBaseline();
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
    const QUuid generation = generation_;
    setContainer(nullptr);
    sync_.reset();
    std::shared_ptr<ModelContainer> container;
    try {
        const QString folder = accountFolderFor(*user);
        bool existed = false;
        container = openAccountStore(*user, folder, existed);
        // The screens fetch whole record types at once: they meet the store loaded, never half
        // of it, and never wait for a million records to load in the middle of a click.
        auto loading = loadAccountStore(container, existed ? std::optional<QString>(user->id) : std::nullopt);
        co_await loading;
        sync_.loadState(*container, folder, user->id);
    } catch (...) {
        setPreparing(false);
        throw;
    }
    // Another preparation began while this one loaded: its store is the one that stays.
    if (generation != generation_) {
        setPreparing(false);
        co_return;
    }
    writeProfileSettings(*user);
    setContainer(std::move(container));
    co_await sync();
    setPreparing(false);
}

QCoro::Task<> CloudAccount::loadAccountStore(std::shared_ptr<ModelContainer> container,
                                             std::optional<QString> snapshotFor)
{
    // The account's records live here, not in the local store: this is the copy worth keeping.
    // Today's copy is taken while the records load, on a thread the program's end does not wait
    // for: the store's disk may have stopped answering.
    auto snapshotting = FileWork::runOnUserFiles([path = container->path(), snapshotFor] {
        if (snapshotFor)
            PersistentLibrary::shared().snapshotAccountStore(*snapshotFor, path);
    });
    std::exception_ptr failure;
    try {
        auto loading = StoreLoading::load(container);
        co_await loading;
    } catch (...) {
        failure = std::current_exception();
    }
    co_await snapshotting;
    if (failure)
        std::rethrow_exception(failure);
}

bool CloudAccount::holdsAStore(const QString& storeFile)
{
    // A file of 0 bytes (a failed copy, a full disk, a file-sync placeholder) or one without a
    // table (its first session's log lost) opens as a new store, and so it is counted here. One
    // that cannot be read counts as a store: opening refuses it, and nothing is copied over it.
    try {
        return ModelContainer::storedSchemaVersion(storeFile).has_value();
    } catch (const StoreError&) {
        return true;
    }
}

QString CloudAccount::accountFolderFor(const CloudUser& user)
{
    const QString root = MediaLibraryService::storageRoot();
    // The id is the server's text; it may name one folder inside "Accounts" and nothing else.
    if (!isSafeFolderName(user.id))
        throw FileError(QStringLiteral("Сервер прислал недопустимый идентификатор аккаунта, папку для него создать нельзя"));
    return QDir(root).filePath(QStringLiteral("Accounts/") + user.id);
}

std::shared_ptr<ModelContainer> CloudAccount::openAccountStore(const CloudUser& user, const QString& folder,
                                                               bool& storeExisted)
{
    FileSystem::makePath(folder);
    const QString storeFile = QDir(folder).filePath(QStringLiteral("Library.store"));
    storeExisted = holdsAStore(storeFile);

    if (!storeExisted && user.role == QLatin1String("owner")) {
        // The owner's earlier local work carries over into the first account store.
        PersistentLibrary::shared().flush();
        const QString local = PersistentLibrary::databaseURL();
        if (QFileInfo::exists(local))
            PersistentLibrary::snapshot(local, storeFile);
    }
    auto container = std::make_shared<ModelContainer>(librarySchema(), storeFile);
    // A sign-out or another account's sign-in closes the store with the window up.
    container->mainContext().setReleaseElsewhere([](std::shared_ptr<void> records) { FileWork::release(std::move(records)); });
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

} // namespace zd
