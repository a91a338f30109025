/*
 * Serves a signed-in member's own account: reading it, changing its name and profile, and making
 * it an owner's when the configured key is presented. Each handler starts with requireAccount, so
 * the id written to the store comes from the session and not from the request. Checks on the body
 * come before the write, so a refused request changes nothing.
 */
#include "Crypto.h"
#include "Http.h"
#include "HttpError.h"
#include "MemberTexts.h"
#include "Routes.h"
#include "Texts.h"

namespace zd::server {

namespace {

// Reads the account again, so that the reply shows what was stored and not what was sent; 401 if
// the row is gone by then.
void replyUser(ServerContext& context, httplib::Response& response, const std::string& userId)
{
    const auto account = context.accounts.findById(userId);
    if (!account)
        throw HttpError(401, texts::signInRequired);
    replyJson(response, 200, { { "user", cloudUserJson(*account, context.clock.nowMs()) } });
}

void getMe(ServerContext& context, Call& call)
{
    const Account me = context.requireAccount(call.request);
    replyJson(call.response, 200, { { "user", cloudUserJson(me, context.clock.nowMs()) } });
}

// The profile editor sends the display name and the whole profile dictionary; either may be left out.
void patchMe(ServerContext& context, Call& call)
{
    const Account me = context.requireAccount(call.request);
    const auto body = parseJsonObject(call.request);
    // setNameAndProfile writes both columns, so a member left out of the body is filled from the
    // account just read: {"name":"Ann"} keeps the stored profile.
    const std::string name = body.contains("name") ? requireDisplayName(stringMember(body, "name")) : me.name;
    const nlohmann::json profile = body.contains("profile") ? requireProfile(body.at("profile")) : me.profile;
    context.accounts.setNameAndProfile(me.id, name, profile);
    replyUser(context, call.response, me.id);
}

void claimOwner(ServerContext& context, Call& call)
{
    const Account me = context.requireAccount(call.request);
    const auto body = parseJsonObject(call.request);
    const std::string key = stringMember(body, "key");
    // Without a configured key nothing matches; the comparison itself takes the same time
    // whatever the presented key.
    const bool matches = crypto::equalsConstantTime(key, context.ownerKey);
    // The emptiness test is needed besides the comparison, because an empty presented key would
    // equal an unset one.
    if (context.ownerKey.empty() || !matches) {
        context.log.line("отказ в правах владельца для " + me.email);
        throw HttpError(403, texts::wrongOwnerKey);
    }
    context.accounts.setRole(me.id, "owner");
    context.log.line("права владельца выданы " + me.email);
    replyOk(call.response);
}

} // namespace

void addAccountRoutes(Router& router, ServerContext& context)
{
    router.add("GET", "/me", withContext(context, getMe));
    router.add("PATCH", "/me", withContext(context, patchMe));
    router.add("POST", "/owner/claim", withContext(context, claimOwner));
}

} // namespace zd::server
