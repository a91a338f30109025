#pragma once

#include <QHash>
#include <QUuid>

#include <memory>

namespace zd {

class CloudAccount;
class Credit;
class ModelContainer;

// Decides whether the result of a page lookup for a credit may still be written. Lookups run side
// by side and answer in any order, so a result is applied only when it is the newest lookup
// started for that credit, the account has not moved on (sign-out, another account: a new
// generation), no other store has been opened since, and the credit still exists there. The
// credit is found again by its id in that store, since a sync replaces the records.
// Main thread only. Used by every credit action that fetches page metadata.
class CreditLookupGuard {
public:
    struct Ticket {
        QUuid creditId;
        quint64 serial = 0;
        QUuid generation;
        std::weak_ptr<ModelContainer> store;
    };

    explicit CreditLookupGuard(CloudAccount& account);

    // The guard of the application's account.
    static CreditLookupGuard& shared();

    // Call before the lookup's first await; it supersedes every earlier lookup of the credit.
    Ticket begin(const Credit& credit);
    // After the lookup: the credit to write the result into, or null when the result must be
    // dropped. Ends the ticket when it is the credit's newest.
    std::shared_ptr<Credit> finish(const Ticket& ticket);

private:
    CloudAccount& account_;
    QHash<QUuid, quint64> newest_;
    quint64 nextSerial_ = 0;
};

} // namespace zd
