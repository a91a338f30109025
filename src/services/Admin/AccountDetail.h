#pragma once

#include "services/Cloud/CloudReplies.h"
#include "services/Cloud/CloudWorkspace.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <utility>
#include <vector>

namespace zd {

// What the administration shows of an account's workspace and how it decides an access change.

// Positions in `leads` of the leads whose name, or failing that e-mail, contains `search`
// ignoring case (Cyrillic as Latin); all of them for an empty text. The text is used as typed:
// spaces alone are a search too. The order of `leads` is kept.
std::vector<int> filterLeads(const std::vector<CloudLead>& leads, const QString& search);

// The first lead of the whole list with that id; none for no id or no such lead.
const CloudLead* findLead(const std::vector<CloudLead>& leads, const std::optional<QString>& id);

// The comments newest first; equal times keep their order in the workspace.
std::vector<CloudComment> newestFirst(const std::vector<CloudComment>& comments);

// The profile entries with a value, keys in code-point order (upper case before lower case).
std::vector<std::pair<QString, QString>> profileEntries(const QMap<QString, QString>& profile);

// An access change the owner asked for from the detail.
enum class AccessAction { grantAdmin, revokeAdmin, block, unblock };

// The action that the role button or the block button asks for on a shown account.
AccessAction roleAction(const CloudUser& shown);
AccessAction blockAction(const CloudUser& shown);

// The body to send for `action` on the account as the server holds it now (`current`): none
// when the change is already made or the account has become an owner's, so nothing stale is
// sent back. Granting and revoking keep the current block state, blocking the current role.
std::optional<QByteArray> accessBodyFor(AccessAction action, const CloudUser& current);

} // namespace zd
