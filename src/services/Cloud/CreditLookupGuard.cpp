/*
 * Decides whether the outcome of a lookup may still be applied to its credit. begin() issues a
 * ticket, and finish() returns the credit only if no newer ticket was issued for it and the
 * account's generation and store are unchanged.
 */
#include "services/Cloud/CreditLookupGuard.h"

#include "models/Models.h"
#include "services/Cloud/CloudAccount.h"
#include "store/ModelContainer.h"
#include "store/ModelContext.h"

namespace zd {

CreditLookupGuard::CreditLookupGuard(CloudAccount& account)
    : account_(account)
{
}

CreditLookupGuard& CreditLookupGuard::shared()
{
    static CreditLookupGuard guard(CloudAccount::shared());
    return guard;
}

CreditLookupGuard::Ticket CreditLookupGuard::begin(const Credit& credit)
{
    const quint64 serial = ++nextSerial_;
    // Replaces the entry of an earlier ticket for this credit, which makes that ticket stale.
    newest_.insert(credit.id(), serial);
    return { credit.id(), serial, account_.generation(), account_.container() };
}

std::shared_ptr<Credit> CreditLookupGuard::finish(const Ticket& ticket)
{
    const auto newest = newest_.constFind(ticket.creditId);
    if (newest == newest_.cend() || *newest != ticket.serial)
        return nullptr;
    // Used up even if a later check fails, so a ticket cannot finish twice.
    newest_.erase(newest);
    if (account_.generation() != ticket.generation)
        return nullptr;
    const std::shared_ptr<ModelContainer> store = ticket.store.lock();
    if (!store || store != account_.container())
        return nullptr;
    const QUuid id = ticket.creditId;
    // Fetched anew, as the credit may have been deleted meanwhile.
    const auto credits = store->mainContext().fetch<Credit>({ [&id](const Credit& credit) { return credit.id() == id; }, {}, {} });
    return credits.empty() ? nullptr : credits.front();
}

} // namespace zd
