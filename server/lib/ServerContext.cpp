/*
 * Builds the state the routes share and turns a request's bearer token into an account in layers:
 * requireSession resolves the token, requireAccount adds the blocked check, and requireRole adds
 * the role check on top. Each layer throws HttpError when its check fails, so a route that gets an
 * Account back has passed that layer and those beneath it.
 */
#include "ServerContext.h"

#include "FileUtil.h"
#include "HttpError.h"
#include "Http.h"
#include "TextUtil.h"
#include "TextMatch.h"
#include "Texts.h"

#include <algorithm>

namespace zd::server {

namespace {

// Hands back the options it was given so that it can run in the initializer of the first member:
// members are built in declaration order, and the folder must exist before db and outbox get paths
// inside it.
const ServerOptions& prepareDataFolder(const ServerOptions& options)
{
    // Created owner-only by the process umask; an existing folder keeps the permissions it has.
    std::filesystem::create_directories(options.dataDir);
    return options;
}

std::string readOwnerKey(const std::filesystem::path& file)
{
    if (file.empty())
        return {};
    const std::string key = trimWhitespace(readWholeFile(file));
    // A named file with only whitespace in it stops the start; an empty key would look the same as
    // having no key file.
    if (key.empty())
        throw std::runtime_error("the owner key file " + file.string() + " is empty");
    return key;
}

} // namespace

ServerContext::ServerContext(const ServerOptions& opts)
    : options(prepareDataFolder(opts))
    , log(options.logFile)
    , db(options.dataDir / "zadudozere-server.sqlite", addTextMatchFunction)
    , outbox(options.dataDir / "outbox", log)
    , accounts(db, clock)
    , codes(db, clock, outbox)
    , signIns(db, clock, options.limits)
    , ownerKey(readOwnerKey(options.ownerKeyFile))
    , pausePoints(scripts)
{
}

Account ServerContext::requireSession(const httplib::Request& request)
{
    const auto token = bearerToken(request);
    if (!token || token->empty())
        throw HttpError(401, texts::signInRequired);
    auto account = accounts.sessionAccount(*token);
    if (!account)
        throw HttpError(401, texts::signInRequired);
    // Comes before the blocked check of requireAccount, so the refusal of a blocked account is
    // charged too.
    chargeReplyTo(request, account->id);
    return *account;
}

Account ServerContext::requireAccount(const httplib::Request& request)
{
    Account account = requireSession(request);
    if (account.blocked)
        throw HttpError(403, texts::accountBlocked);
    return account;
}

bool ServerContext::hasRole(const Account& account, std::initializer_list<std::string_view> roles)
{
    return std::find(roles.begin(), roles.end(), std::string_view(account.role)) != roles.end();
}

Account ServerContext::requireRole(const httplib::Request& request, std::initializer_list<std::string_view> roles,
                                   const char* refusal)
{
    Account account = requireAccount(request);
    if (!hasRole(account, roles))
        throw HttpError(403, refusal);
    return account;
}

} // namespace zd::server
