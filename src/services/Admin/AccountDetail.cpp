/*
 * Holds the selection, ordering and access rules for viewing one account, as free functions
 * without shared state. An access change takes two steps: roleAction() or blockAction() picks the
 * action from the account on display, and accessBodyFor() later tests it against the account's
 * current state before building a body.
 */
#include "services/Admin/AccountDetail.h"

#include "services/Admin/AdminReplies.h"

#include <algorithm>

namespace zd {

std::vector<int> filterLeads(const std::vector<CloudLead>& leads, const QString& search)
{
    std::vector<int> out;
    out.reserve(leads.size());
    for (std::size_t i = 0; i < leads.size(); ++i) {
        const CloudLead& lead = leads[i];
        if (search.isEmpty() || lead.name.contains(search, Qt::CaseInsensitive)
            || lead.email.contains(search, Qt::CaseInsensitive))
            out.push_back(static_cast<int>(i));
    }
    return out;
}

// The result points into `leads`, so it is valid only until that vector is changed or destroyed.
const CloudLead* findLead(const std::vector<CloudLead>& leads, const std::optional<QString>& id)
{
    if (!id)
        return nullptr;
    const auto found = std::find_if(leads.begin(), leads.end(), [&](const CloudLead& lead) { return lead.id == *id; });
    return found == leads.end() ? nullptr : &*found;
}

std::vector<CloudComment> newestFirst(const std::vector<CloudComment>& comments)
{
    std::vector<CloudComment> out = comments;
    // The strict > makes equal times compare as equivalent, which lets the stable sort keep their
    // order.
    std::stable_sort(out.begin(), out.end(),
                     [](const CloudComment& a, const CloudComment& b) { return a.createdAt > b.createdAt; });
    return out;
}

// QMap yields keys in UTF-16 order, so they are sorted again by code point. For example, U+1F600
// starts with the unit D83D and precedes U+FF5E in the map, but follows it here.
std::vector<std::pair<QString, QString>> profileEntries(const QMap<QString, QString>& profile)
{
    std::vector<std::pair<QString, QString>> out;
    for (auto it = profile.begin(); it != profile.end(); ++it) {
        if (!it.value().isEmpty())
            out.emplace_back(it.key(), it.value());
    }
    // UTF-16 order differs from code-point order only for characters beyond the surrogates.
    std::stable_sort(out.begin(), out.end(),
                     [](const auto& a, const auto& b) { return a.first.toUcs4() < b.first.toUcs4(); });
    return out;
}

// An owner also gets grantAdmin here; accessBodyFor() then yields no body for it.
AccessAction roleAction(const CloudUser& shown)
{
    return shown.role == QLatin1String("admin") ? AccessAction::revokeAdmin : AccessAction::grantAdmin;
}

AccessAction blockAction(const CloudUser& shown)
{
    return shown.blocked ? AccessAction::unblock : AccessAction::block;
}

// Each action yields a body only if it would change something. Blocking an unblocked admin sends
// role "admin" with blocked true; if that admin is already blocked, nothing is sent.
std::optional<QByteArray> accessBodyFor(AccessAction action, const CloudUser& current)
{
    if (current.role == QLatin1String("owner"))
        return std::nullopt;
    const bool admin = current.role == QLatin1String("admin");
    switch (action) {
    case AccessAction::grantAdmin:
        return admin ? std::nullopt : std::optional(accessBody(QStringLiteral("admin"), current.blocked));
    case AccessAction::revokeAdmin:
        return admin ? std::optional(accessBody(QStringLiteral("user"), current.blocked)) : std::nullopt;
    case AccessAction::block:
        return current.blocked ? std::nullopt : std::optional(accessBody(current.role, true));
    case AccessAction::unblock:
        return current.blocked ? std::optional(accessBody(current.role, false)) : std::nullopt;
    }
    // Reached only by a value outside the enumerators, as every case above returns.
    return std::nullopt;
}

} // namespace zd
