#pragma once

#include "services/Cloud/CloudWorkspace.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace zd {

class ModelContext;

// The local workspace as a sync pass sees it, with its canonical bytes, their digest (what an
// agreement keeps, SyncState::digestOf) and the records' revision it was read at
// (CloudWorkspace::revision): the same revision now means the store still holds exactly this
// workspace.
struct LocalWorkspace {
    std::shared_ptr<const CloudWorkspace> workspace;
    QByteArray bytes;
    QByteArray digest;
    quint64 revision = 0;

    LocalWorkspace(std::shared_ptr<const CloudWorkspace> workspace, QByteArray bytes, QByteArray digest, quint64 revision);
    // Read at once, on the calling thread.
    static LocalWorkspace captureNow(ModelContext& context);
    // The workspace is let go of on the file-work threads (WorkspaceCapture::release).
    ~LocalWorkspace();
    LocalWorkspace(LocalWorkspace&&) = default;
    LocalWorkspace& operator=(LocalWorkspace&&) = default;
    LocalWorkspace(const LocalWorkspace&) = default;
    LocalWorkspace& operator=(const LocalWorkspace&) = default;
};

// Reads and encodes whole workspaces without holding the window: a lead file's import leaves a
// million contacts, whose capture takes seconds and whose encoding a minute. The records are read
// a slice at a time between the event loop's turns (they live on the main thread), then sorted and
// encoded on the file-work threads.
namespace WorkspaceCapture {

// Records read in one turn of the event loop (about 15 ms): a workspace of this many or fewer is
// read at once.
inline constexpr std::size_t recordsPerTurn = 4096;
// Captures an edit overtook before one is read in a single turn: someone editing all the time can
// make a capture over many turns wait, never fail.
inline constexpr int readsOverTurns = 3;

// Tells a test how many records each turn of a capture read, as it reads them; none to stop.
void setObserver(std::function<void(std::size_t records)> observer);

// The fewest bytes the context's workspace can encode to, counted without reading the records:
// each contact takes at least its keys and its id.
qsizetype leastBytes(ModelContext& context);

// The context's workspace. A capture during which a record changed is read again, so the result
// is one state of the store, never a mix of two. A writer storing or deleting records in batches
// (an import, a deletion of a million contacts) is waited for before each reading: its batches
// overtook every capture over turns, and the fourth, read in one turn, read up to 190,000 contacts
// there (seconds of a window that did not repaint) and sent a deletion half done. None when `wanted` says no after a wait (the
// account moved on to another store). Throws FileWork::Stopped at the program's end, and what the
// store and the encoding throw.
QCoro::Task<std::optional<LocalWorkspace>> read(ModelContext& context, std::function<bool()> wanted);

// The digest of the canonical bytes (SyncState::digestOf) of a workspace that is not the store's
// (the server's copy), encoded on the file-work threads.
QCoro::Task<QByteArray> digest(std::shared_ptr<const CloudWorkspace> workspace);

// Whether two workspaces are equal, compared on the file-work threads.
QCoro::Task<bool> same(std::shared_ptr<const CloudWorkspace> a, std::shared_ptr<const CloudWorkspace> b);

// Writes the bytes to `path` atomically on the file-work threads. Throws FileError.
QCoro::Task<> write(QString path, QByteArray bytes);

// Lets go of a workspace (or a reply holding one) on the file-work threads: a million contacts
// take a while to free.
void release(std::shared_ptr<const void>&& workspace);

// Builds WorkspaceReply::body on the file-work threads: tens of megabytes copied into memory the
// process has not touched yet cost the window a third of a second.
QCoro::Task<QByteArray> body(qint64 version, QByteArray encodedData, QString revision);

} // namespace WorkspaceCapture

// A shared value let go of on the file-work threads (WorkspaceCapture::release) when this holder
// goes: a server's copy of tens of thousands of contacts.
template <class T>
class HeldAside {
public:
    explicit HeldAside(std::shared_ptr<const T> value)
        : value_(std::move(value))
    {
    }
    ~HeldAside() { WorkspaceCapture::release(std::move(value_)); }
    HeldAside(const HeldAside&) = delete;
    HeldAside& operator=(const HeldAside&) = delete;

    const T& operator*() const { return *value_; }
    const T* operator->() const { return value_.get(); }
    const std::shared_ptr<const T>& shared() const { return value_; }

private:
    std::shared_ptr<const T> value_;
};

namespace WorkspaceCapture {

} // namespace WorkspaceCapture

} // namespace zd
