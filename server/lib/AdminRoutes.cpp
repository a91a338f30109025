/*
 * Serves the administration console: the paged account list, one member's stored workspace, and
 * changes of role and block state. Handlers check the caller's role before they look at anything
 * else in the request, so an outsider learns nothing about which accounts exist. Reading is open
 * to owners and admins, changing access to owners alone. Target ids come from the raw request path
 * through findTarget, and the store repeats the owner check when it writes.
 */
#include "AdminQuery.h"
#include "Http.h"
#include "HttpError.h"
#include "Routes.h"
#include "Texts.h"
#include "Workspaces.h"

namespace zd::server {

namespace {

constexpr long long pageSize = 50;

Account requireAdministrator(ServerContext& context, const Call& call)
{
    return context.requireRole(call.request, { "owner", "admin" }, texts::adminOnly);
}

// The suffix names the path shape the handler expects. Another shape and an unknown id both give
// 404, but with different texts.
Account findTarget(ServerContext& context, const Call& call, const char* suffix)
{
    const auto id = adminAccountId(call.request.target, suffix);
    if (!id)
        throw HttpError(404, texts::notFound);
    auto account = context.accounts.findById(*id);
    if (!account)
        throw HttpError(404, texts::accountNotFound);
    return *account;
}

// One row more than a page tells whether another page follows.
void listUsers(ServerContext& context, Call& call)
{
    requireAdministrator(context, call);
    const AdminUsersQuery query = readAdminUsersQuery(call.request.params);
    // One time serves both the selection and the JSON, so an account listed as inactive cannot be
    // shown as active.
    const double now = context.clock.nowMs();
    std::vector<Account> accounts
        = context.accounts.page({ query.text, query.inactiveOnly, query.offset, pageSize + 1 }, now);
    // At offset 100, 51 rows mean that 50 are sent and nextOffset is 150; 50 rows or fewer are all
    // sent and nextOffset is null.
    const bool more = static_cast<long long>(accounts.size()) > pageSize;
    if (more)
        accounts.pop_back();
    nlohmann::json users = nlohmann::json::array();
    for (const Account& account : accounts)
        users.push_back(cloudUserJson(account, now));
    replyJson(call.response, 200,
              { { "users", std::move(users) },
                { "nextOffset", more ? nlohmann::json(query.offset + pageSize) : nlohmann::json(nullptr) } });
}

void userWorkspace(ServerContext& context, Call& call)
{
    requireAdministrator(context, call);
    const Account target = findTarget(context, call, "workspace");
    // data is placed into the reply as text, so it must be one complete JSON value; anything else
    // would break the whole reply.
    const auto [version, data] = readStoredWorkspace(context.db, target.id);
    // The stored text is JSON this server wrote; it goes out without being parsed again.
    replyRawJson(call.response, 200,
                 R"({"version":)" + std::to_string(version) + R"(,"data":)" + data
                     + R"(,"user":)" + dumpJson(cloudUserJson(target, context.clock.nowMs())) + "}");
}

struct AccessChange {
    std::string role;
    bool blocked = false;
};

// Both members are required: a change names the whole access, so that nothing is left to a default.
AccessChange readAccessChange(const Call& call)
{
    const auto body = parseJsonObject(call.request);
    const auto role = body.find("role");
    const auto blocked = body.find("blocked");
    if (role == body.end() || !role->is_string() || blocked == body.end() || !blocked->is_boolean())
        throw HttpError(400, texts::adminInvalidAccess);
    return { role->get<std::string>(), blocked->get<bool>() };
}

void changeAccess(ServerContext& context, Call& call)
{
    // The caller is kept for the log lines below, which name who made the change.
    const Account caller = context.requireRole(call.request, { "owner" }, texts::ownerOnlyAccess);
    const AccessChange change = readAccessChange(call);
    // The body is read before the target is looked up, so a malformed change is a 400 even for an
    // unknown id.
    const Account target = findTarget(context, call, nullptr);
    // Works both ways: an owner's access cannot be changed here, and nobody can be made an owner
    // here; that goes through the owner key.
    if (ServerContext::hasRole(target, { "owner" }) || change.role == "owner")
        throw HttpError(403, texts::ownerAccessFixed);
    // Blocking keeps whatever role the account has; otherwise only the two roles a console grants.
    if (change.role != "admin" && change.role != "user" && change.role != target.role)
        throw HttpError(400, texts::adminInvalidRole);
    // The target was read earlier and may have become an owner since; the store checks again
    // within its update and then returns false.
    if (!context.accounts.setAccessUnlessOwner(target.id, change.role, change.blocked))
        throw HttpError(403, texts::ownerAccessFixed);
    // Compared with the account as read before the update, so a request that repeats the current
    // access succeeds without a log line.
    if (change.role != target.role)
        context.log.line("роль " + target.id + ": " + target.role + " -> " + change.role + " (" + caller.id + ")");
    if (change.blocked != target.blocked)
        context.log.line(std::string(change.blocked ? "заблокирован " : "разблокирован ") + target.id + " ("
                         + caller.id + ")");
    replyOk(call.response);
}

} // namespace

void addAdminRoutes(Router& router, ServerContext& context)
{
    // Ids are read from the raw target (AdminQuery.h): the patterns only route.
    router.add("GET", "/admin/users", withContext(context, listUsers));
    // Also matches "/admin/users/<id>" without a suffix, which findTarget then answers with 404.
    // The ".+" needs at least one character, so the plain list path stays with the route above.
    router.add("GET", "/admin/users/.+", withContext(context, userWorkspace));
    router.add("PATCH", "/admin/users/.+", withContext(context, changeAccess));
}

} // namespace zd::server
