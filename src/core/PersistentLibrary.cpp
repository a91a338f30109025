#include "core/PersistentLibrary.h"

#include "core/ProducerProfile.h"
#include "core/StorageRoot.h"
#include "platform/AppPaths.h"
#include "platform/FileSystem.h"
#include "platform/FileWorkStop.h"
#include "platform/UserFileWork.h"
#include "platform/Settings.h"
#include "store/ModelContext.h"
#include "store/StoreError.h"
#include "store/Value.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QThread>
#include <QUuid>
#include <QtDebug>

#include <SQLiteCpp/Backup.h>
#include <SQLiteCpp/Database.h>
#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

namespace zd {

namespace {

const QString kStoreFileName = QStringLiteral("ZADUDOZERE.store");
const QString kDatabaseFolder = QStringLiteral("Database");
const QString kBackupsFolder = QStringLiteral("Backups");
const QString kMarkerName = QStringLiteral("location-established");
const QString kProfileFileName = QStringLiteral("Profile.json");
const QString kLegacyStoreName = QStringLiteral("default.store");
constexpr int kLockTimeoutMs = 5000;
// Pages a snapshot copies between two looks at whether the program is ending.
constexpr int kPagesPerStep = 1024;

std::unique_ptr<PersistentLibrary>& sharedInstance()
{
    static std::unique_ptr<PersistentLibrary> instance;
    return instance;
}

QString newUuidText()
{
    return uuidText(QUuid::createUuid());
}

QString secondsNow()
{
    return QString::number(QDateTime::currentSecsSinceEpoch());
}

// "<seconds>-<UUID>.store": a start-up snapshot, or one of an account's store.
const QRegularExpression& timedSnapshotName()
{
    static const QRegularExpression pattern(
        QStringLiteral("^(\\d+)-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\.store$"));
    return pattern;
}

struct TimedSnapshot {
    QFileInfo file;
    qint64 seconds;
};

// The timed snapshots in a folder, newest first (by the time in the name, then by the file's).
std::vector<TimedSnapshot> timedSnapshotsNewestFirst(const QString& folder)
{
    std::vector<TimedSnapshot> snapshots;
    for (const QFileInfo& info : QDir(folder).entryInfoList(QDir::Files, QDir::Name)) {
        const QRegularExpressionMatch match = timedSnapshotName().match(info.fileName());
        if (match.hasMatch())
            snapshots.push_back({ info, match.captured(1).toLongLong() });
    }
    std::stable_sort(snapshots.begin(), snapshots.end(), [](const TimedSnapshot& a, const TimedSnapshot& b) {
        if (a.seconds != b.seconds)
            return a.seconds > b.seconds;
        return a.file.lastModified() > b.file.lastModified();
    });
    return snapshots;
}

// Removes what lies beyond the newest `kept`. A file that cannot be removed stays until the next
// prune tries again: an old copy too many harms nothing.
void removeBeyond(const QFileInfoList& newestFirst, qsizetype kept, const std::function<bool(const QFileInfo&)>& keepAnyway = {})
{
    for (qsizetype index = std::max<qsizetype>(kept, 0); index < newestFirst.size(); ++index) {
        if (!keepAnyway || !keepAnyway(newestFirst[index]))
            QFile::remove(newestFirst[index].filePath());
    }
}

// Keeps the copy just taken (named by `justTaken`, empty when none was) and the newest of the rest.
// A copy dated after now was named under a clock that ran ahead: ranked by its date it would
// outrank today's and yesterday's copies and have them pruned, so those are ranked apart and the
// newest of them kept beside the others.
void pruneTimedSnapshots(const QString& folder, const QString& justTaken)
{
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    QFileInfoList past;
    QFileInfoList future;
    for (const TimedSnapshot& snapshot : timedSnapshotsNewestFirst(folder)) {
        if (snapshot.file.fileName() != justTaken)
            (snapshot.seconds > now ? future : past).append(snapshot.file);
    }
    removeBeyond(past, PersistentLibrary::snapshotsKept - (justTaken.isEmpty() ? 0 : 1));
    removeBeyond(future, PersistentLibrary::snapshotsKept);
}

// A copy is written under its name and this suffix and renamed when whole; what a copy cut short
// (a killed process, a full disk) left under it is swept before the next copy.
const QString kPartialSuffix = QStringLiteral(".partial");

void removeWithCompanions(const QString& path)
{
    for (const char* companion : { "", "-journal", "-wal", "-shm" })
        QFile::remove(path + QLatin1String(companion));
}

void sweepPartialCopies(const QString& folder)
{
    static const QRegularExpression partial(QStringLiteral("\\.partial(-journal|-wal|-shm)?$"));
    for (const QFileInfo& info : QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::System))
        if (partial.match(info.fileName()).hasMatch())
            QFile::remove(info.filePath());
}

// A copy an earlier build wrote under its final name and never finished (killed, the disk full)
// opens as no store; kept as "Invalid-<name>", which no pruning touches, with its journal beside
// it, should anyone want to look at what it holds. One that cannot be renamed stays: it is judged
// again at the next opening and never counts as a copy.
void setAsideUnreadableCopy(const QFileInfo& copy)
{
    for (const char* companion : { "", "-journal", "-wal", "-shm" }) {
        const QString from = copy.filePath() + QLatin1String(companion);
        if (FileSystem::itemExists(from))
            std::rename(QFile::encodeName(from).constData(),
                        QFile::encodeName(QDir(copy.absolutePath()).filePath(QStringLiteral("Invalid-") + copy.fileName()
                                                                             + QLatin1String(companion)))
                            .constData());
    }
}

// Whether a copy opens as a store; one that does not is set aside. A copy the disk or a lock kept
// from being read stays where it is: nothing says it is damaged.
bool readableCopy(const QFileInfo& copy)
{
    // A copy is committed by removing its journal: one still beside it was never finished (and
    // would read as whatever half it holds).
    bool damaged = FileSystem::itemExists(copy.filePath() + QStringLiteral("-journal"));
    if (!damaged) {
        try {
            const std::optional<QString> version = ModelContainer::storedSchemaVersion(copy.filePath());
            if (version && !version->isEmpty())
                return true;
            damaged = true;
        } catch (const StoreError& error) {
            damaged = error.kind() == StoreError::Kind::notAStore;
        }
    }
    if (damaged)
        setAsideUnreadableCopy(copy);
    return false;
}

// Today's copy is looked for among all, not only the newest: one dated ahead by a wrong clock
// would otherwise hide it and bring a copy at every opening. A copy that does not open is none.
bool hasReadableCopyOfToday(const QString& folder)
{
    const std::vector<TimedSnapshot> earlier = timedSnapshotsNewestFirst(folder);
    return std::any_of(earlier.begin(), earlier.end(), [](const TimedSnapshot& copy) {
        return QDateTime::fromSecsSinceEpoch(copy.seconds).date() == QDate::currentDate() && readableCopy(copy.file);
    });
}

QString timedSnapshotPath(const QString& folder, const QString& runId)
{
    return QDir(folder).filePath(QStringLiteral("%1-%2.store").arg(secondsNow(), runId));
}

QString markerPath(const QString& storageRoot)
{
    return QDir(storageRoot).filePath(kDatabaseFolder + u'/' + kMarkerName);
}

QString backupsFolder(const QString& storageRoot)
{
    const QString folder = QDir(storageRoot).filePath(kBackupsFolder);
    FileSystem::makePath(folder);
    return folder;
}

// The legacy store sat in the application data folder under its old name.
QString legacyStorePath()
{
    const QString dataFolder = AppPaths::appDataDir();
    if (!QDir::isAbsolutePath(dataFolder))
        throw FileError(QStringLiteral("Не удалось найти папку данных приложения"));
    return QDir(dataFolder).filePath(kLegacyStoreName);
}

// The fifteen profile keys in the order the profile file lists them before sorting.
QStringList profileKeys()
{
    QStringList keys;
    for (const auto& field : ProducerProfileKeys::profileFields())
        keys.append(QString::fromUtf8(field.name));
    keys.append(QString::fromUtf8(ProducerProfileKeys::completedRegistration.name));
    return keys;
}

std::optional<QByteArray> readCopy(const QFileInfo& copy)
{
    QFile file(copy.filePath());
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    return bytes;
}

// "Profile-*.json" copies, newest content first; a copy whose date cannot be read comes last.
QFileInfoList profileCopiesNewestFirst(const QString& backups)
{
    QDir dir(backups);
    if (!dir.isReadable())
        throw FileError(QStringLiteral("Не удалось прочитать папку %1").arg(backups));
    QFileInfoList copies;
    for (const QFileInfo& info : dir.entryInfoList(QDir::Files, QDir::Name)) {
        if (info.fileName().startsWith(QLatin1String("Profile-")) && info.suffix() == QLatin1String("json"))
            copies.append(info);
    }
    std::stable_sort(copies.begin(), copies.end(), [](const QFileInfo& a, const QFileInfo& b) {
        const QDateTime da = a.lastModified();
        const QDateTime db = b.lastModified();
        if (da.isValid() != db.isValid())
            return da.isValid();
        return da.isValid() && da > db;
    });
    return copies;
}

// Keeps the newest copies and, beyond them, the newest one a restore could use, so that pruning
// never takes away the last valid profile.
void pruneProfileCopies(const QString& backups)
{
    QFileInfoList copies;
    try {
        copies = profileCopiesNewestFirst(backups);
    } catch (const FileError&) {
        return;  // nothing can be listed, so nothing is removed; the next write tries again
    }
    if (copies.size() <= PersistentLibrary::snapshotsKept)
        return;
    std::optional<QString> newestValid;
    for (const QFileInfo& copy : copies) {
        const std::optional<QByteArray> bytes = readCopy(copy);
        if (bytes && PersistentLibrary::validProfile(*bytes)) {
            newestValid = copy.filePath();
            break;
        }
    }
    removeBeyond(copies, PersistentLibrary::snapshotsKept,
                 [&newestValid](const QFileInfo& copy) { return copy.filePath() == newestValid; });
}

} // namespace

PersistentLibrary& PersistentLibrary::shared()
{
    auto& instance = sharedInstance();
    if (!instance)
        instance.reset(new PersistentLibrary());
    return *instance;
}

void PersistentLibrary::resetShared()
{
    sharedInstance().reset();
}

QString PersistentLibrary::databaseURL()
{
    const QString folder = QDir(StorageRoot::location()).filePath(kDatabaseFolder);
    FileSystem::makePath(folder);
    return QDir(folder).filePath(kStoreFileName);
}

QString PersistentLibrary::prepare()
{
    const QString root = StorageRoot::location();
    const QString store = databaseURL();

    if (QFileInfo::exists(markerPath(root)) && !QFileInfo::exists(store))
        throw StorageError::storeMissing();

    if (!QFileInfo::exists(store)) {
        const QString legacy = legacyStorePath();
        if (QFileInfo::exists(legacy))
            snapshot(legacy, store);
    }

    const QString backups = backupsFolder(root);
    const QString runId = newUuidText();

    if (QFileInfo::exists(store)) {
        sweepPartialCopies(backups);
        // A copy that cannot be made must not keep the producer from working; it is reported.
        QString taken;
        try {
            const QString destination = timedSnapshotPath(backups, runId);
            snapshot(store, destination);
            taken = QFileInfo(destination).fileName();
        } catch (const std::exception& error) {
            reportSnapshotFailure(error);
        }
        pruneTimedSnapshots(backups, taken);
    }

    profileURL_ = QDir(root).filePath(kProfileFileName);
    checkAndRestoreProfile(backups, runId);
    saveProfile();

    // Registered last, so the profile values applied above do not flush.
    QObject::disconnect(observer_);
    observer_ = connect(&Settings::shared(), &Settings::changed, this, &PersistentLibrary::scheduleFlush);
    return store;
}

void PersistentLibrary::attach(ModelContainer* container)
{
    container_ = container;
    FileSystem::writeFileAtomically(markerPath(StorageRoot::location()), kStoreFileName.toUtf8());
}

void PersistentLibrary::scheduleFlush()
{
    // Never from inside the notifying call; changes that arrive before it runs share one flush.
    if (flushScheduled_)
        return;
    flushScheduled_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            flushScheduled_ = false;
            flush();
        },
        Qt::QueuedConnection);
}

ModelContainer* PersistentLibrary::accountContainer() const
{
    return accountContainer_ ? accountContainer_() : nullptr;
}

void PersistentLibrary::flush()
{
    // The shell shows it in an alert; a warning on top would only repeat it where nobody looks.
    if (const std::optional<QString> failure = saveAll())
        Q_EMIT flushFailed(*failure);
}

std::optional<QString> PersistentLibrary::saveAll()
{
    try {
        if (container_)
            container_->mainContext().save();
        if (ModelContainer* account = accountContainer())
            account->mainContext().save();
        saveProfile();
        return std::nullopt;
    } catch (const std::exception& e) {
        return describe(e);
    }
}

void PersistentLibrary::saveBeforeRelease(ModelContainer& container)
{
    try {
        container.mainContext().save();
    } catch (const std::exception& e) {
        Q_EMIT flushFailed(describe(e));
    }
}

void PersistentLibrary::snapshotAccountStore(const QString& accountId, const QString& storeFile)
{
    try {
        const QString folder = QDir(backupsFolder(StorageRoot::location())).filePath(QStringLiteral("Accounts/") + accountId);
        FileSystem::makePath(folder);
        sweepPartialCopies(folder);
        if (hasReadableCopyOfToday(folder))
            return;
        const QString destination = timedSnapshotPath(folder, newUuidText());
        snapshot(storeFile, destination);
        pruneTimedSnapshots(folder, QFileInfo(destination).fileName());
    } catch (const FileWork::Stopped&) {
        // The program is ending: the copy is taken at the next opening, and nothing is to be said.
    } catch (const std::exception& error) {
        reportSnapshotFailure(error);
    }
}

void PersistentLibrary::reportSnapshotFailure(const std::exception& error)
{
    Q_EMIT snapshotFailed(QStringLiteral("Резервная копия базы не сделана: %1").arg(describe(error)));
}

PersistentLibrary::BackupCopy PersistentLibrary::backupCopy(const QString& label)
{
    const QString backups = backupsFolder(StorageRoot::location());
    ModelContainer* account = shared().accountContainer();
    return { account ? account->path() : databaseURL(),
             QDir(backups).filePath(QStringLiteral("%1-%2-%3.store").arg(label, secondsNow(), newUuidText())) };
}

QString PersistentLibrary::backupDatabase(const QString& label)
{
    const BackupCopy copy = backupCopy(label);
    snapshot(copy.from, copy.to);
    return copy.to;
}

namespace {

// Why a copy of a store failed, in Russian. SQLite words a disk that refuses in English, and often
// without the system's reason (a disk out of entries is "unable to open database file"): what the
// disk says then is the reason.
QString copyFailureReason(const SQLite::Exception& failure, const QString& partial)
{
    if (const std::optional<StoreError> disk = StoreError::fromEnvironment(failure, nullptr, partial)) {
        switch (disk->kind()) {
        case StoreError::Kind::diskFull:
            return FileSystem::reasonOf(std::make_error_code(std::errc::no_space_on_device));
        case StoreError::Kind::readOnly:
            return FileSystem::reasonOf(std::make_error_code(std::errc::permission_denied));
        case StoreError::Kind::diskFailure:
            return FileSystem::reasonOf(std::make_error_code(std::errc::io_error));
        default:
            return disk->message();
        }
    }
    const QString reason = QString::fromUtf8(failure.what());
    return reason.isEmpty() ? QStringLiteral("Ошибка резервного копирования") : reason;
}

} // namespace

namespace {

void copyWhole(SQLite::Database& source, SQLite::Database& destination)
{
    SQLite::Backup backup(destination, source);
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        // A piece at a time: the program's end stops a copy of a large store (a million contacts
        // take seconds) between two pieces.
        if (FileWork::shouldStop())
            throw FileWork::Stopped();
        const int status = backup.executeStep(kPagesPerStep);
        if (status == SQLITE_DONE)
            return;
        // A writer holds the source: wait for it as long as any other lock, then give up.
        if ((status == SQLITE_BUSY || status == SQLITE_LOCKED) && waited.elapsed() < kLockTimeoutMs) {
            QThread::msleep(20);
            continue;
        }
        if (status != SQLITE_OK)
            throw SQLite::Exception(sqlite3_errstr(status), status);
    }
}

} // namespace

void PersistentLibrary::snapshot(const QString& from, const QString& to)
{
    // Written under a temporary name and renamed when whole, so that a copy cut short never sits
    // under a snapshot's name (where it would count as that day's copy) or a store's (where it
    // would open as the store). A stale journal of an earlier attempt would be played into it.
    const QString partial = to + kPartialSuffix;
    removeWithCompanions(partial);
    // The program's end removes them if it leaves the copy with a read held (a disk that stopped
    // answering); otherwise the copy removes them itself whatever its end.
    const FileWork::PartUnderWay part(partial);
    const FileWork::PartUnderWay journal(partial + QStringLiteral("-journal"));
    const FileWork::PartUnderWay log(partial + QStringLiteral("-wal"));
    try {
        {
            SQLite::Database source(from.toStdString(), SQLite::OPEN_READONLY, kLockTimeoutMs);
            SQLite::Database destination(partial.toStdString(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE, kLockTimeoutMs);
            copyWhole(source, destination);
            // The copy takes the store's write-ahead mode with its pages: every look at it (is
            // today's copy readable?) would then leave a log and an index beside it.
            destination.exec("PRAGMA journal_mode=DELETE");
        }
        if (std::rename(QFile::encodeName(partial).constData(), QFile::encodeName(to).constData()) != 0) {
            throw StorageError::snapshotFailed(QStringLiteral("Не удалось переименовать копию в %1: %2")
                                                   .arg(to, FileSystem::reasonOf(std::error_code(errno, std::generic_category()))));
        }
    } catch (const SQLite::Exception& e) {
        // Asked while the partial copy still holds what the disk gave it.
        const QString reason = copyFailureReason(e, partial);
        removeWithCompanions(partial);
        throw StorageError::snapshotFailed(reason);
    } catch (const StorageError&) {
        removeWithCompanions(partial);
        throw;
    } catch (const FileWork::Stopped&) {
        removeWithCompanions(partial);
        throw;
    }
}

bool PersistentLibrary::validProfile(const QByteArray& bytes)
{
    const nlohmann::json profile = nlohmann::json::parse(bytes.begin(), bytes.end(), nullptr, false);
    if (!profile.is_object() || profile.empty())
        return false;
    const auto completed = profile.find(ProducerProfileKeys::completedRegistration.name);
    if (completed == profile.end() || !completed->is_boolean())
        return false;
    for (const auto& field : ProducerProfileKeys::profileFields()) {
        const auto member = profile.find(field.name);
        if (member != profile.end() && !member->is_string())
            return false;
    }
    if (completed->get<bool>()) {
        const auto name = profile.find(ProducerProfileKeys::profileFields()[0].name);
        if (name == profile.end() || QString::fromStdString(name->get<std::string>()).trimmed().isEmpty())
            return false;
    }
    return true;
}

void PersistentLibrary::checkAndRestoreProfile(const QString& backups, const QString& runId)
{
    std::optional<QByteArray> chosen;
    if (QFileInfo::exists(*profileURL_)) {
        QByteArray current = FileSystem::readFile(*profileURL_);
        if (validProfile(current))
            chosen = std::move(current);
        else
            FileSystem::writeFileAtomically(QDir(backups).filePath(QStringLiteral("Invalid-profile-%1.json").arg(runId)), current);
    }

    if (!chosen) {
        for (const QFileInfo& copy : profileCopiesNewestFirst(backups)) {
            std::optional<QByteArray> bytes = readCopy(copy);
            if (bytes && validProfile(*bytes)) {
                chosen = std::move(bytes);
                recoveryNotice_ = QStringLiteral("Файл профиля отсутствовал или был повреждён. Профиль восстановлен из "
                                                 "последней исправной резервной копии. Лиды и музыка сохранены.");
                break;
            }
        }
    }

    if (!chosen) {
        if (!QFileInfo::exists(markerPath(StorageRoot::location())))
            return;
        if (!Settings::shared().get(ProducerProfileKeys::completedRegistration))
            throw StorageError::noValidProfile();
        recoveryNotice_ = QStringLiteral("Профиль восстановлен из сохранившихся настроек приложения и снова записан в Документы.");
        return;
    }

    FileSystem::writeFileAtomically(QDir(backups).filePath(QStringLiteral("Profile-%1.json").arg(runId)), *chosen);
    applyProfile(*chosen);
}

void PersistentLibrary::applyProfile(const QByteArray& bytes)
{
    const nlohmann::json profile = nlohmann::json::parse(bytes.begin(), bytes.end());
    Settings& settings = Settings::shared();
    for (const QString& key : profileKeys()) {
        const auto member = profile.find(key.toStdString());
        settings.setValue(key, member == profile.end() ? SettingValue() : Settings::fromJson(*member));
    }
}

QByteArray PersistentLibrary::profileBytes() const
{
    const Settings& settings = Settings::shared();
    nlohmann::json profile = nlohmann::json::object();
    for (const QString& key : profileKeys()) {
        const nlohmann::json value = Settings::toJson(settings.value(key));
        if (!value.is_null())
            profile[key.toStdString()] = value;
    }
    const std::string completed = ProducerProfileKeys::completedRegistration.name;
    if (!profile.contains(completed))
        profile[completed] = false;
    return QByteArray::fromStdString(profile.dump(2));
}

void PersistentLibrary::saveProfile()
{
    if (!profileURL_)
        return;
    const QByteArray bytes = profileBytes();
    if (lastProfile_ == bytes)
        return;
    const QString backups = QDir(QFileInfo(*profileURL_).absolutePath()).filePath(kBackupsFolder);
    auto copyPath = [&backups] { return QDir(backups).filePath(QStringLiteral("Profile-%1.json").arg(newUuidText())); };

    QFile currentFile(*profileURL_);
    if (currentFile.open(QIODevice::ReadOnly)) {
        const QByteArray current = currentFile.readAll();
        if (currentFile.error() == QFileDevice::NoError && current != bytes && validProfile(current))
            FileSystem::writeFileAtomically(copyPath(), current);
    }
    FileSystem::writeFileAtomically(*profileURL_, bytes);
    if (!lastProfile_)
        FileSystem::writeFileAtomically(copyPath(), bytes);
    lastProfile_ = bytes;
    pruneProfileCopies(backups);
}

} // namespace zd
