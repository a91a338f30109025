#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace zd {

class ModelContext;

// The version and the workspace last agreed with the server, the name of that copy's lineage, and
// the account they were agreed with, kept inside the account's store and written in the same
// transaction as the rows they describe. A store that is lost, emptied or put back from an older
// copy so carries its own agreement, or none, never another store's; a store copied into another
// account's folder carries an agreement that is none for that account.
//
// The workspace is kept as the digest of its canonical bytes, which is all a pass compares: the
// whole document, tens of megabytes, written at every pass that sends, held the window for half a
// second. An earlier build kept the bytes themselves under "sync.baseline"; such an agreement is
// still read, and a new one leaves that value empty, which an earlier build reads as no agreement
// (its first pass then keeps the rows it would replace in a "Conflict-" copy).
struct SyncState {
    qint64 version = 0;
    QByteArray digest;     // digestOf() the agreed workspace's canonical bytes (CloudWorkspace::encoded())
    QString account;       // the user id it was agreed with; empty in a store an earlier build wrote
    QString revision;      // the server's name of the agreed copy (CopyName); empty when there is none

    // Whether the agreement can stand for `userId`'s account. One that names no account was
    // written by an earlier build into this account's folder, where it is taken as this account's:
    // the pass sends only over the very copy agreed on, so a stranger's agreement still sends
    // nothing over this account's rows.
    bool holdsFor(const QString& userId) const { return account.isEmpty() || account == userId; }

    // What the agreement keeps of a workspace's canonical bytes.
    static QByteArray digestOf(const QByteArray& canonical);

    // None when the store holds no agreement: a new store, one an earlier version wrote, or
    // values that do not read as one. Throws StoreError when the store cannot be read.
    static std::optional<SyncState> read(ModelContext& context);
    // Written by the context's next save, with whatever rows it saves.
    void stage(ModelContext& context) const;
};

// What the sync told the user of the "Conflict-" copies it moved the store's rows into, one line
// a copy ("Синхронизировано. Прежняя копия: ..."), kept in the same store ("sync.keptCopy") and
// written in the save that replaced the rows: the rows are in a file nothing reads back, and a
// quit or a kill right after the replacement must not take the only word of where they went.
// It is written with every agreement too, so it is the word of the account the store's agreement
// names, never of the account whose folder the store was copied from. Empty once the user has
// seen it.
namespace KeptCopyNote {

// The newest lines only: the copies all lie in the account's folder, which the notice names.
inline constexpr int keptLines = 3;

// Throws StoreError when the store cannot be read.
QString read(ModelContext& context);
// Written by the context's next save.
void stage(ModelContext& context, const QString& note);
// `note` with `line` added as its newest line.
QString adding(const QString& note, const QString& line);

} // namespace KeptCopyNote

} // namespace zd
