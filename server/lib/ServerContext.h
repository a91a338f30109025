#pragma once

#include "Accounts.h"
#include "Clock.h"
#include "ConsoleLog.h"
#include "Database.h"
#include "Outbox.h"
#include "ServerOptions.h"
#include "SignInCodes.h"
#include "SignInGuard.h"
#include "TestHooks.h"

#include <httplib.h>

#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>

namespace zd::server {

// Everything the routes share. Built once at start; every member is safe to use from the
// server's worker threads.
struct ServerContext {
    explicit ServerContext(const ServerOptions& options);

    // The account of the request's bearer token: HttpError 401 without a live session, 403 when
    // the account is blocked.
    Account requireAccount(const httplib::Request& request);
    // The same without the blocked check, for the calls a blocked user may still make.
    Account requireSession(const httplib::Request& request);
    // The caller's account when its role, as the server's own data holds it at this request, is
    // exactly one of `roles` (case included: "Admin" is no "admin"); HttpError 403 with `refusal`
    // otherwise, after the checks of requireAccount.
    Account requireRole(const httplib::Request& request, std::initializer_list<std::string_view> roles,
                        const char* refusal);
    // Whether the account's role is exactly one of `roles`, for rules such as "the author or an
    // administrator". The account must be one read at this request (requireAccount).
    static bool hasRole(const Account& account, std::initializer_list<std::string_view> roles);

    std::filesystem::path dataPath(const std::string& name) const { return options.dataDir / name; }

    ServerOptions options;
    ConsoleLog log;
    Clock clock;
    Database db;
    Outbox outbox;
    AccountStore accounts;
    SignInCodes codes;
    SignInGuard signIns;
    std::string ownerKey;        // empty: the owner role cannot be claimed
    RequestLog requestLog;       // used only with test hooks
    ScriptedReplies scripts;     // used only with test hooks
    PausePoints pausePoints;     // used only with test hooks
    CrashPoints crashPoints;     // used only with test hooks
};

} // namespace zd::server
