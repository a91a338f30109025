#pragma once

#include "models/Models.h"

#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace zd {

class ModelContext;

// Which contacts a list of one kind shows: its status and Type filters and its search, as the
// user set them. The list keeps the query's order (newest first) and is never sorted again.
struct ContactFilter {
    ContactKind kind = ContactKind::Artist;
    std::optional<LeadStatus> status;  // none: every status
    std::optional<QString> type;       // none: every Type; else typeRaw exactly
    QString search;                    // used as typed: spaces only are a search too

    // A filter or a search narrows the list.
    bool isActive() const { return status || type || !search.isEmpty(); }
    // Kind, status (a status matching no case counts as New), Type, then the name or the e-mail
    // containing the search in any letter case.
    bool matches(const Contact& contact) const;
    // The same rule in two halves, for lists that keep each contact's kind and status at hand.
    bool matchesKindAndStatus(ContactKind contactKind, LeadStatus contactStatus) const
    {
        return contactKind == kind && (!status || contactStatus == *status);
    }
    bool matchesTypeAndSearch(const Contact& contact) const;

    // Whether writing this field of a contact can change which contacts a list shows or their
    // order; other writes only change how one row looks.
    static bool readsField(int contactField);
};

// Every contact of the context, newest createdAt first; equal times keep the store's order.
std::vector<std::shared_ptr<Contact>> contactsNewestFirst(ModelContext& context);

} // namespace zd
