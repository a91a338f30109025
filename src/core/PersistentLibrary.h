#pragma once

#include "core/StorageError.h"
#include "store/ModelContainer.h"

#include <QByteArray>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

namespace zd {

// Owns the local store's place on disk and guards it: the start-up check, the carry-over of the
// legacy store, the snapshots, and the profile file kept as a durable copy of the profile settings.
// One instance for the process; main thread only.
//
// Start-up (the application shell): path = prepare(); open ModelContainer(librarySchema(), path);
// attach(&container); show recoveryNotice() once if set. Any exception from these stops the start-up.
class PersistentLibrary : public QObject {
    Q_OBJECT
public:
    // How many snapshots of each kind "Backups" keeps: start-up snapshots of the local store, those
    // of each account's store, and profile copies. Older ones are removed as new ones come, never
    // the one just taken; snapshots dated after now (a clock that ran ahead) are ranked apart, up
    // to as many again.
    static constexpr int snapshotsKept = 10;

    static PersistentLibrary& shared();
    // Drops the shared instance so the next shared() starts with every field absent, as a new
    // process would. For tests.
    static void resetShared();

    // Checks the store's location, carries a legacy store over, takes the start-up snapshot, checks
    // and restores the profile file, then flushes on every settings change. Returns the store path.
    // Throws StorageError (codes 2 and 3 here, 1 from the carry-over) or FileError. A start-up
    // snapshot that fails is reported through snapshotFailed and the start goes on.
    QString prepare();
    // Keeps the opened local container (not owned) and marks the location as established.
    // Throws FileError when the marker cannot be written; the container stays set.
    void attach(ModelContainer* container);
    // Saves the local container, then the account's, then the profile file; stops at the first
    // failure and reports it through flushFailed (the shell shows it in an alert). Never throws.
    void flush();
    // The same saves, the failure given back instead of reported: the program's end asks the user
    // what to do with edits that cannot be saved. Never throws.
    std::optional<QString> saveAll();
    // Saves a store that is about to be released, whose unsaved edits would go with it. A failure
    // is reported through flushFailed, as a flush's is, and not thrown: the caller releases it all
    // the same.
    void saveBeforeRelease(ModelContainer& container);

    // "Database/ZADUDOZERE.store" in the storage root; creates "Database". Throws FileError.
    static QString databaseURL();
    // Where a snapshot of the store in use (the account's when one is open, else the local one)
    // goes: "Backups" as "<label>-<seconds>-<UUID>.store". Main thread; the copy itself is
    // snapshot(from, to), which may run on another thread (a million contacts take seconds).
    struct BackupCopy {
        QString from;
        QString to;
    };
    static BackupCopy backupCopy(const QString& label);
    // backupCopy(label) taken on the calling thread. Returns the snapshot's path. Throws.
    static QString backupDatabase(const QString& label);
    // Snapshot of a signed-in account's store as it is opened, into "Backups/Accounts/<account
    // id>/<seconds>-<UUID>.store", at most one a day per account; the account's oldest beyond
    // snapshotsKept are removed. The id is one safe folder name. Never throws: a failure is
    // reported through snapshotFailed, and the account opens all the same; one the program's end
    // stopped is not. Runs on the file-work threads.
    void snapshotAccountStore(const QString& accountId, const QString& storeFile);
    // Consistent online copy of a store file, also while the store is open for writing. Written
    // as "<to>.partial" and renamed to `to` when whole, so a copy cut short never sits under the
    // destination's name; a failure leaves the destination as it was. Throws StorageError with
    // code 1, and FileWork::Stopped when the program's end stops it (on the file-work threads).
    static void snapshot(const QString& from, const QString& to);
    // Whether the bytes are a profile file that may be restored from.
    static bool validProfile(const QByteArray& bytes);

    // A message for the user when prepare() restored the profile; never cleared.
    const std::optional<QString>& recoveryNotice() const { return recoveryNotice_; }
    ModelContainer* container() const { return container_; }
    const std::optional<QString>& profileURL() const { return profileURL_; }

    // The signed-in account's open container, absent when nobody is signed in. The cloud client
    // installs this; until then flush() and backupCopy() see the local store only.
    using ContainerSource = std::function<ModelContainer*()>;
    void setAccountContainerSource(ContainerSource source) { accountContainer_ = std::move(source); }

Q_SIGNALS:
    // A flush failed with this message; the settings and unsaved records stay for the next flush.
    void flushFailed(const QString& message);
    // A snapshot taken on the way (at start-up, or as an account's store opens) failed; nothing
    // else stopped.
    void snapshotFailed(const QString& message);

private:
    PersistentLibrary() = default;

    ModelContainer* accountContainer() const;
    void checkAndRestoreProfile(const QString& backups, const QString& runId);
    void applyProfile(const QByteArray& bytes);
    QByteArray profileBytes() const;
    void saveProfile();
    void scheduleFlush();
    void reportSnapshotFailure(const std::exception& error);

    std::optional<QString> recoveryNotice_;
    QMetaObject::Connection observer_;
    std::optional<QByteArray> lastProfile_;
    std::optional<QString> profileURL_;
    QPointer<ModelContainer> container_;
    ContainerSource accountContainer_;
    bool flushScheduled_ = false;
};

} // namespace zd
