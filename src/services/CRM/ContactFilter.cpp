/*
 * Decides which contacts a filtered list shows and fetches the full list, newest first. The cases
 * in readsField cover what the tests and the fetch order read.
 */
#include "services/CRM/ContactFilter.h"

#include "store/ModelContext.h"

#include <algorithm>

namespace zd {

bool ContactFilter::matches(const Contact& contact) const
{
    return matchesKindAndStatus(contact.kind(), contact.leadStatus()) && matchesTypeAndSearch(contact);
}

bool ContactFilter::matchesTypeAndSearch(const Contact& contact) const
{
    // Unlike the search below, this comparison respects letter case.
    if (type && contact.typeRaw() != *type)
        return false;
    if (search.isEmpty())
        return true;
    return contact.name().contains(search, Qt::CaseInsensitive) || contact.email().contains(search, Qt::CaseInsensitive);
}

bool ContactFilter::readsField(int contactField)
{
    // A field newly read by the tests or by the sort must be added here, or writes to it count as
    // changing looks only.
    switch (contactField) {
    case Contact::f_kindRaw:
    case Contact::f_statusRaw:
    case Contact::f_typeRaw:
    case Contact::f_name:
    case Contact::f_email:
    case Contact::f_createdAt:
    case Contact::f_id:
        return true;
    default:
        return false;
    }
}

std::vector<std::shared_ptr<Contact>> contactsNewestFirst(ModelContext& context)
{
    FetchDescriptor<Contact> newestFirst;
    // The operands are swapped so that the later time sorts first.
    newestFirst.lessThan = [](const Contact& a, const Contact& b) { return b.createdAt() < a.createdAt(); };
    return context.fetch(newestFirst);
}

} // namespace zd
