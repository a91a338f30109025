/*
 * Collects stored addresses as plain texts, folds them once into two hash sets, then answers for
 * each imported row with at most two lookups.
 */
#include "services/Leads/KnownAddresses.h"

#include "store/Record.h"

namespace zd {

void KnownAddresses::Stored::add(const QString& email, const QString& instagram)
{
    // The lists can differ in length, so equal indexes need not belong to one record.
    if (!email.isEmpty())
        emails.push_back(email);
    if (!instagram.isEmpty())
        instagrams.push_back(instagram);
}

KnownAddresses::KnownAddresses(const Stored& stored, Fold fold)
    : fold_(fold)
{
    emails_.reserve(qsizetype(stored.emails.size()));
    for (const QString& email : stored.emails)
        emails_.insert(fold_(email));
    instagrams_.reserve(qsizetype(stored.instagrams.size()));
    for (const QString& instagram : stored.instagrams)
        instagrams_.insert(fold_(instagram));
}

bool KnownAddresses::knows(const ImportedLeadRow& row) const
{
    // One match is enough: a row with a new e-mail but a stored Instagram is known.
    return (!row.email.isEmpty() && emails_.contains(fold_(row.email)))
        || (!row.instagram.isEmpty() && instagrams_.contains(fold_(row.instagram)));
}

} // namespace zd
