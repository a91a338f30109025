#pragma once

#include "models/Models.h"

#include <QCoro/QCoroTask>
#include <QSet>
#include <QString>
#include <QUuid>

#include <cstddef>
#include <functional>
#include <memory>

namespace zd {

class ModelContainer;

// The bulk deletion of contacts of one kind, after a snapshot of the store.
namespace ContactDeletion {

inline const QString snapshotLabel = QStringLiteral("Before-lead-deletion");

// How many stored contacts a turn of the event loop looks through for the ones to delete.
inline constexpr std::size_t contactsPerTurn = 8192;

// Saves what is pending, takes the snapshot on the file work's threads, finds the contacts of
// `kind` whose id is in `ids` a slice of `perTurn` a turn, and deletes them (with their comments)
// in batches saved one by one over the event loop's turns (RecordBatches::remove): a million
// contacts held the window for the copy of their store, a sort of them all and a save of seconds.
// Throws the first failure: a failed first save or snapshot deletes nothing; a failed save is
// rolled back, so a deletion of one batch (256 contacts) or fewer deletes nothing either, and a
// larger one keeps what its earlier batches deleted (the snapshot holds them). Asks `wanted` once
// the snapshot is taken and between the slices and batches, and stops when it says no (another
// account, the program ending). Returns how many contacts went.
QCoro::Task<int> deleteContacts(std::shared_ptr<ModelContainer> container, QSet<QUuid> ids, ContactKind kind,
                                std::function<bool()> wanted, std::size_t perTurn = contactsPerTurn);

} // namespace ContactDeletion

} // namespace zd
