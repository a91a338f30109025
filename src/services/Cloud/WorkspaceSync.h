#pragma once

#include "services/Cloud/CloudTransport.h"
#include "services/Cloud/SyncState.h"
#include "services/Cloud/WorkspaceCapture.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

namespace zd {

class CloudAccount;
class ModelContainer;
class ModelContext;
struct CloudWorkspace;
struct WorkspaceReply;

// The workspace sync of the signed-in account: one pass compares the account's store, the
// server's copy and the baseline (the workspace as last agreed) and sends, takes the server's
// copy, does nothing, or raises the conflict. Works on the account's container and requests, and
// drops the result of a pass that the account's generation overtook. Main thread only.
class WorkspaceSync : public QObject {
    Q_OBJECT

public:
    explicit WorkspaceSync(CloudAccount& account, QObject* parent = nullptr);

    const QString& syncMessage() const { return syncMessage_; }
    bool conflict() const { return conflict_; }
    // The last pass or resolution ended on its error path: syncMessage says why, until one
    // reaches an outcome.
    bool failed() const { return failed_; }
    // What a pass or the user's resolution said when it kept the store's rows in a "Conflict-"
    // copy before taking the server's ("Синхронизировано. Прежняя копия: ...", "Обновлено.
    // Прежняя копия: ..."), one line a copy, newest last; empty otherwise. It lives in the
    // account's store (KeptCopyNote) until the user has seen it (forgetKeptCopy), across quits.
    const QString& keptCopy() const { return keptCopy_; }
    void forgetKeptCopy();
    // The conflict was raised because the server's copy is older than the agreed one, not because
    // another device changed it.
    bool serverWentBack() const { return conflict_ && serverWentBack_; }
    // The digest of the workspace as last agreed (SyncState::digestOf its canonical bytes); none
    // before the first agreement.
    const std::optional<QByteArray>& baseline() const { return baseline_; }
    qint64 version() const { return version_; }
    // The server's name of the copy agreed on (CopyName); empty when there is none.
    const QString& revision() const { return revision_; }
    bool syncing() const { return syncing_; }
    // The account's folder, where the "Conflict-" copies go; none until a store was opened.
    const std::optional<QString>& accountFolder() const { return folder_; }

    // One pass. Never fails: the outcome is left in syncMessage, conflict, version, baseline and
    // the state file.
    QCoro::Task<> sync();
    // Keeps the local workspace in a "Conflict-" copy in the account's folder, then takes the
    // server's copy and clears the conflict. Never fails: a failure is left in syncMessage.
    QCoro::Task<> resolveUsingServer();

    // A store is being prepared: nothing agreed yet, version 0, no conflict.
    void reset();
    // Takes the agreement the account's store holds into version and baseline, when it was made
    // with `userId`'s account (an agreement with another account is none: the store was copied
    // into this account's folder), and the word of the copies kept that the user has not seen. A store without one takes over the "CloudSync.json" an earlier
    // version left in the folder when that file describes exactly the rows the store holds; any
    // other such file (damaged, or another store's) is removed, and the store's first pass is a
    // first sync. Throws StoreError when the store cannot be read.
    void loadState(ModelContainer& container, const QString& folder, const QString& userId);
    // Sign-out: the baseline goes with the store.
    void forgetBaseline() { baseline_.reset(); }

Q_SIGNALS:
    void syncMessageChanged();
    void conflictChanged();
    // failed() or keptCopy() changed.
    void outcomeChanged();

private:
    friend struct CloudAccountTestProbe;

    // The body of a pass between taking the context and the outcome; throws to the error path.
    QCoro::Task<> runPass(std::shared_ptr<ModelContainer> container, QUuid generation);
    // The agreement an earlier version kept in "CloudSync.json", when it is this store's.
    std::optional<SyncState> carryOverStateFile(ModelContext& context, const QString& path);
    // Removes an earlier version's state file; one that stays is harmless (see loadState).
    static void discardStateFile(const QString& path);
    // Whether the account still has the store the pass or resolution began on.
    std::function<bool()> stillWanted(QUuid generation) const;
    // The reply's workspace, kept alive by the reply, for the file-work threads to encode.
    static std::shared_ptr<const CloudWorkspace> documentOf(const std::shared_ptr<const WorkspaceReply>& reply);
    // What a pass says of a workspace larger than the server takes, before sending it.
    static CloudError tooLargeToSend();
    // Throws tooLargeToSend(), remembering the store and the records' revision it holds for.
    [[noreturn]] void refuseAsTooLarge(ModelContext& context, QUuid generation);
    // Takes the server's copy (keepAndTakeServerCopy), keeping the store's rows in a "Conflict-"
    // copy when it would lose some, and says which copy holds them, or `withoutCopy`.
    QCoro::Task<> takeKeepingLocal(ModelContext& context, std::shared_ptr<const WorkspaceReply> server,
                                   std::optional<LocalWorkspace> current, std::function<bool()> wanted, QString withoutCopy);
    // How a server copy other than the agreed one stands to it.
    enum class Lineage {
        descends,   // made from it by the account's other devices
        departs,    // another line: the server's copy was reset or put back, then filled again
        unknown,    // past the agreed number with no name on one side (an older server, an
                    // agreement made before names, anything CopyName does not read as one):
                    // either could be
    };
    QCoro::Task<Lineage> lineageOf(std::shared_ptr<const WorkspaceReply> server);
    // Replaces the store's workspace by the server's copy, once what it replaces is kept in a
    // "Conflict-" copy: `copy` names a copy holding `written` (a resolution's), or is none, and
    // then a new copy is written only when rows would be lost (the first agreement) and named
    // there. `current` is the store's workspace when read last; an edit made since, or while the
    // copy is written, is read and written again, so the copy holds exactly what is replaced.
    // The copy is told as `telling` and its name, in the save that replaces the rows.
    // False when the account moved on meanwhile: nothing was replaced. Throws FileError (nothing
    // replaced) and what applying the copy throws.
    QCoro::Task<bool> keepAndTakeServerCopy(ModelContext& context, std::shared_ptr<const WorkspaceReply> server,
                                            std::optional<LocalWorkspace> current, std::optional<QString>& copy,
                                            QByteArray written, QString telling, std::function<bool()> wanted);
    // Applies the server's copy (`digest`: of its encoding), follows its version and records it as
    // the synchronised state, in the one save that stores the rows, with `told` (what is said of
    // the copy the rows were kept in) added to the kept copies' note.
    void takeServerCopy(ModelContext& context, const WorkspaceReply& reply, QByteArray digest,
                        const std::optional<QString>& told = std::nullopt);
    // Stages `state` with the kept copies' note that belongs to it, for the context's next save.
    static void stageAgreement(ModelContext& context, const SyncState& state, const QString& note);
    void setKeptCopy(const QString& note);
    // The server holds exactly the local workspace already (this device's upload landed but its
    // agreement was never saved, or another line reached the same rows): agree on it without
    // sending or applying anything.
    void adoptServerCopy(ModelContext& context, const QByteArray& localDigest, const WorkspaceReply& server);
    // Whether the server holds the very copy this store agreed on, not merely one of its number: a
    // server reset or restored from its backup can reach the agreed number again with other rows.
    QCoro::Task<bool> serverHoldsTheAgreedCopy(std::shared_ptr<const WorkspaceReply> server) const;
    // Both sides changed, or the server went back behind the agreed version: each has its text.
    void raiseConflict(qint64 serverVersion);
    // A "Conflict-" name free in the account's folder: a copy never replaces an earlier one.
    // Throws FileError when the folder is unknown.
    QString newConflictCopyName() const;
    // The agreement on a workspace at `version` named `revision`, made with this store's account.
    SyncState agreement(qint64 version, QByteArray digest, QString revision) const;
    // Holds `state` as what this store agreed on.
    void agreeOn(const SyncState& state);
    // Saves the context with the agreement on the workspace at the current version, then moves
    // the baseline. Throws StoreError; the baseline stays then.
    void saveState(ModelContext& context, const QByteArray& digest, const QString& revision);
    QString syncedNow() const;

    // Every assignment is announced, also one that keeps the value. An outcome's message ends a
    // failure; setFailure leaves the error's.
    void setSyncMessage(const QString& message);
    void setFailure(const QString& message);
    void setFailed(bool failed);
    void setConflict(bool conflict);

    CloudAccount& account_;
    QString syncMessage_;
    bool conflict_ = false;
    bool failed_ = false;
    QString keptCopy_;
    bool serverWentBack_ = false;
    std::optional<QByteArray> baseline_;
    qint64 version_ = 0;
    QString revision_;
    // The store's agreement was made with another account: its rows are that account's, and the
    // first agreement keeps them in a "Conflict-" copy instead of sending them, whatever the server
    // holds.
    bool strangersRows_ = false;
    bool syncing_ = false;
    std::optional<QString> folder_;
    QString userId_;   // the account whose store is open; the agreements it makes name it
    // The workspace a pass found larger than the server takes: the store and the records'
    // revision it was read at.
    struct TooLarge {
        QUuid generation;
        quint64 revision = 0;
    };
    std::optional<TooLarge> tooLarge_;
};

} // namespace zd
