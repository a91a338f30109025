#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace zd {

class ModelContext;

// The version and the workspace last agreed with the server, and the account they were agreed
// with, kept inside the account's store and written in the same transaction as the rows they
// describe. A store that is lost, emptied or put back from an older copy so carries its own
// agreement, or none, never another store's; a store copied into another account's folder carries
// an agreement that is none for that account.
struct SyncState {
    qint64 version = 0;
    QByteArray baseline;   // the agreed workspace's canonical bytes (CloudWorkspace::encoded())
    QString account;       // the user id it was agreed with; empty in a store an earlier build wrote

    // Whether the agreement can stand for `userId`'s account. One that names no account was
    // written by an earlier build into this account's folder, where it is taken as this account's:
    // the pass sends only over the very copy agreed on, so a stranger's agreement still sends
    // nothing over this account's rows.
    bool holdsFor(const QString& userId) const { return account.isEmpty() || account == userId; }

    // None when the store holds no agreement: a new store, one an earlier version wrote, or
    // values that do not read as one. Throws StoreError when the store cannot be read.
    static std::optional<SyncState> read(ModelContext& context);
    // Written by the context's next save, with whatever rows it saves.
    void stage(ModelContext& context) const;
};

} // namespace zd
