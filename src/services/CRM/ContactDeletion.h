#pragma once

#include "models/Models.h"

#include <QSet>
#include <QString>
#include <QUuid>

#include <functional>

namespace zd {

class ModelContext;

// The bulk deletion of contacts of one kind, after a snapshot of the store.
namespace ContactDeletion {

inline const QString snapshotLabel = QStringLiteral("Before-lead-deletion");

// Takes a labelled snapshot of the store in use and returns its path; throws when it cannot.
using Snapshot = std::function<QString(const QString& label)>;

// Saves what is pending, takes the snapshot, deletes the contacts of `kind` whose id is in `ids`
// (with their comments) and saves again. Throws the first failure: a failed first save or
// snapshot deletes nothing; a failed last save is rolled back, so nothing is deleted either.
// Returns how many contacts went. A null snapshot takes PersistentLibrary's.
int deleteContacts(ModelContext& context, const QSet<QUuid>& ids, ContactKind kind, const Snapshot& snapshot = {});

} // namespace ContactDeletion

} // namespace zd
