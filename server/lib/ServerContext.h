#pragma once

#include "Accounts.h"
#include "Clock.h"
#include "ConsoleLog.h"
#include "Database.h"
#include "Outbox.h"
#include "ServerOptions.h"
#include "SignInCodes.h"
#include "TestHooks.h"

#include <httplib.h>

#include <filesystem>
#include <string>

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

    std::filesystem::path dataPath(const std::string& name) const { return options.dataDir / name; }

    ServerOptions options;
    ConsoleLog log;
    Clock clock;
    Database db;
    Outbox outbox;
    AccountStore accounts;
    SignInCodes codes;
    std::string ownerKey;        // empty: the owner role cannot be claimed
    RequestLog requestLog;       // used only with test hooks
    ScriptedReplies scripts;     // used only with test hooks
};

} // namespace zd::server
