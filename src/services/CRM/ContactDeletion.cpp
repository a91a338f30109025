#include "services/CRM/ContactDeletion.h"

#include "core/PersistentLibrary.h"
#include "services/CRM/ContactFilter.h"
#include "store/ModelContext.h"

namespace zd::ContactDeletion {

int deleteContacts(ModelContext& context, const QSet<QUuid>& ids, ContactKind kind, const Snapshot& snapshot)
{
    context.save();
    if (snapshot)
        snapshot(snapshotLabel);
    else
        PersistentLibrary::backupDatabase(snapshotLabel);

    // Contacts of the other kind stay, whatever ids were asked for.
    std::vector<std::shared_ptr<Contact>> doomed;
    for (const auto& contact : contactsNewestFirst(context)) {
        if (ids.contains(contact->id()) && contact->kind() == kind)
            doomed.push_back(contact);
    }
    for (const auto& contact : doomed)
        context.remove(contact);
    try {
        context.save();
    } catch (...) {
        context.rollback();
        throw;
    }
    return static_cast<int>(doomed.size());
}

} // namespace zd::ContactDeletion
