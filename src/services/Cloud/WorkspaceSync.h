#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QUuid>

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
    const std::optional<QByteArray>& baseline() const { return baseline_; }
    qint64 version() const { return version_; }
    bool syncing() const { return syncing_; }
    const std::optional<QUrl>& stateURL() const { return stateURL_; }

    // One pass. Never fails: the outcome is left in syncMessage, conflict, version, baseline and
    // the state file.
    QCoro::Task<> sync();
    // Keeps the local workspace in a "Conflict-" copy beside the state file, then takes the
    // server's copy and clears the conflict. Never fails: a failure is left in syncMessage.
    QCoro::Task<> resolveUsingServer();

    // A store is being prepared: nothing agreed yet, version 0, no conflict.
    void reset();
    // Reads the account's state file (when there is one) into version and baseline; the file is
    // where the agreed state is written from now on. Throws FileError or DecodingError; stateURL
    // is set before the file is read.
    void loadState(const QString& path);
    // Sign-out: the baseline goes with the store.
    void forgetBaseline() { baseline_.reset(); }

Q_SIGNALS:
    void syncMessageChanged();
    void conflictChanged();

private:
    friend struct CloudAccountTestProbe;

    // The body of a pass between taking the context and the outcome; throws to the error path.
    QCoro::Task<> runPass(std::shared_ptr<ModelContainer> container, QUuid generation);
    // Applies the server's copy, follows its version and records it as the synchronised state.
    void takeServerCopy(ModelContext& context, const WorkspaceReply& reply);
    // The first agreement takes the server's copy: the rows of this store it replaces (contacts,
    // tasks, credits that differ from it) go to a "Conflict-" copy first. Returns the copy's name,
    // or none when nothing would be lost. Throws FileError, and then nothing may be replaced.
    std::optional<QString> keepRowsTheServerCopyReplaces(ModelContext& context, const CloudWorkspace& server);
    // Writes a workspace's canonical bytes to a new "Conflict-" copy beside the state file and
    // returns its name; an earlier copy is never replaced. Throws FileError.
    QString writeConflictCopy(const QByteArray& workspace);
    // Writes the state file for the workspace and the current version, then the baseline.
    void saveState(const CloudWorkspace& workspace);
    QString syncedNow() const;

    // Every assignment is announced, also one that keeps the value.
    void setSyncMessage(const QString& message);
    void setConflict(bool conflict);

    CloudAccount& account_;
    QString syncMessage_;
    bool conflict_ = false;
    std::optional<QByteArray> baseline_;
    qint64 version_ = 0;
    bool syncing_ = false;
    std::optional<QUrl> stateURL_;
};

} // namespace zd
