#pragma once

#include <QByteArray>

#include <optional>

namespace zd {

class ModelContext;

// The version and the workspace last agreed with the server, kept inside the account's store and
// written in the same transaction as the rows they describe. A store that is lost, emptied or put
// back from an older copy so carries its own agreement, or none, never another store's.
struct SyncState {
    qint64 version = 0;
    QByteArray baseline;   // the agreed workspace's canonical bytes (CloudWorkspace::encoded())

    // None when the store holds no agreement: a new store, one an earlier version wrote, or
    // values that do not read as one. Throws StoreError when the store cannot be read.
    static std::optional<SyncState> read(ModelContext& context);
    // Written by the context's next save, with whatever rows it saves.
    void stage(ModelContext& context) const;
};

} // namespace zd
