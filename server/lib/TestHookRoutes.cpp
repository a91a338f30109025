#include "Http.h"
#include "HttpError.h"
#include "Routes.h"
#include "Texts.h"

#include <sodium.h>

namespace zd::server {

namespace {

// Scripted pages and account lists are larger than any JSON call of the application.
constexpr std::size_t maxScriptBytes = 64 * 1024 * 1024;
constexpr std::size_t maxAccountListBytes = 16 * 1024 * 1024;

long long integerMember(const nlohmann::json& object, const char* key, long long fallback)
{
    const auto found = object.find(key);
    if (found == object.end() || found->is_null())
        return fallback;
    if (!found->is_number_integer())
        throw HttpError(400, texts::badRequest);
    return found->get<long long>();
}

int smallIntegerMember(const nlohmann::json& object, const char* key, int fallback)
{
    const long long value = integerMember(object, key, fallback);
    if (value < 0 || value > 1'000'000'000)
        throw HttpError(400, texts::badRequest);
    return static_cast<int>(value);
}

// Bodies that are not UTF-8 (pages in other encodings) come base64-encoded in "bodyBase64".
std::string scriptedBody(const nlohmann::json& body)
{
    const std::string encoded = stringMember(body, "bodyBase64");
    if (encoded.empty())
        return stringMember(body, "body");
    std::string bytes(encoded.size(), '\0');
    std::size_t length = 0;
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(), encoded.data(), encoded.size(),
                          nullptr, &length, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0)
        throw HttpError(400, texts::badRequest);
    bytes.resize(length);
    return bytes;
}

std::vector<std::pair<std::string, std::string>> scriptedHeaders(const nlohmann::json& body)
{
    std::vector<std::pair<std::string, std::string>> headers;
    const auto found = body.find("headers");
    if (found == body.end() || found->is_null())
        return headers;
    if (!found->is_object())
        throw HttpError(400, texts::badRequest);
    for (const auto& [name, value] : found->items()) {
        if (!value.is_string())
            throw HttpError(400, texts::badRequest);
        headers.emplace_back(name, value.get<std::string>());
    }
    return headers;
}

void script(ServerContext& context, Call& call)
{
    const auto body = parseJsonObject(call.request, maxScriptBytes);
    const std::string method = stringMember(body, "method");
    const std::string path = stringMember(body, "path");
    ScriptedReply reply;
    reply.status = smallIntegerMember(body, "status", 200);
    reply.body = scriptedBody(body);
    reply.headers = scriptedHeaders(body);
    reply.delayMs = smallIntegerMember(body, "delayMs", 0);
    reply.hold = stringMember(body, "hold");
    const std::string contentType = stringMember(body, "contentType");
    if (!contentType.empty())
        reply.contentType = contentType;
    const int times = smallIntegerMember(body, "times", 1);
    if (method.empty() || path.empty() || times < 1 || reply.status < 100 || reply.status > 599)
        throw HttpError(400, texts::badRequest);
    context.scripts.add(method, path, reply, times);
    replyOk(call.response);
}

// Lets the replies scripted with {"hold": name} go: {"hold": name}.
void releaseHeld(ServerContext& context, Call& call)
{
    const auto body = parseJsonObject(call.request);
    const std::string name = stringMember(body, "hold");
    if (name.empty())
        throw HttpError(400, texts::badRequest);
    context.scripts.release(name);
    replyOk(call.response);
}

void listRequests(ServerContext& context, Call& call)
{
    replyJson(call.response, 200, context.requestLog.entries());
}

void clearRequests(ServerContext& context, Call& call)
{
    context.requestLog.clear();
    replyOk(call.response);
}

void outbox(ServerContext& context, Call& call)
{
    const std::string email = normalizeEmail(call.request.get_param_value("email"));
    replyJson(call.response, 200, { { "code", context.outbox.lastCode(email) } });
}

// Lets time pass ({"advanceMs"}: both clocks move forward), so that expiry can be tested without
// waiting, or sets the system clock ({"wallClockMs"}: the wall clock alone moves, either way).
void moveClock(ServerContext& context, Call& call)
{
    const auto body = parseJsonObject(call.request);
    const long long passed = integerMember(body, "advanceMs", 0);
    if (passed < 0)
        throw HttpError(400, texts::badRequest);
    context.clock.advance(passed);
    context.clock.setWallBy(integerMember(body, "wallClockMs", 0));
    replyOk(call.response);
}

// {"at", "hold"}: the next request to reach that point waits there until "hold" is released;
// {"at", "ms"}: it waits that long.
void armPause(ServerContext& context, Call& call)
{
    const auto body = parseJsonObject(call.request);
    const std::string point = stringMember(body, "at");
    const std::string hold = stringMember(body, "hold");
    const auto ms = body.value("ms", nlohmann::json()).is_number_integer() ? body["ms"].get<long long>() : 0;
    if (point.empty() || (hold.empty() == (ms <= 0)) || ms > 60'000)
        throw HttpError(400, texts::badRequest);
    context.pausePoints.arm(point, hold, std::chrono::milliseconds(ms));
    replyOk(call.response);
}

void pauseState(ServerContext& context, Call& call)
{
    replyJson(call.response, 200, { { "waiting", context.pausePoints.waitingAt(call.request.get_param_value("at")) } });
}

// Sets what the administration will set later: the blocked flag and the role of an account.
void changeAccount(ServerContext& context, Call& call)
{
    const auto body = parseJsonObject(call.request);
    const auto account = context.accounts.findByEmail(normalizeEmail(stringMember(body, "email")));
    if (!account)
        throw HttpError(404, texts::notFound);
    if (body.contains("blocked"))
        context.accounts.setBlocked(account->id, boolMember(body, "blocked"));
    if (body.contains("role"))
        context.accounts.setRole(account->id, stringMember(body, "role"));
    replyOk(call.response);
}

// Creates accounts in bulk for tests of lists and pages: {"accounts": [{"email", "name"}]}. They
// have no password (nobody can sign in as them) and answer with their ids in the same order.
void createAccounts(ServerContext& context, Call& call)
{
    const auto body = parseJsonObject(call.request, maxAccountListBytes);
    const auto list = body.find("accounts");
    if (list == body.end() || !list->is_array())
        throw HttpError(400, texts::badRequest);
    nlohmann::json ids = nlohmann::json::array();
    for (const auto& entry : *list) {
        if (!entry.is_object())
            throw HttpError(400, texts::badRequest);
        const auto created = context.accounts.create(
            NewAccount { normalizeEmail(stringMember(entry, "email")), stringMember(entry, "name"),
                         nlohmann::json::object(), std::string() });
        if (!created)
            throw HttpError(400, texts::emailTaken);
        ids.push_back(created->id);
    }
    replyJson(call.response, 200, { { "ids", std::move(ids) } });
}

// Arms a crash point: the server dies by SIGKILL when its work reaches that point.
void armCrash(ServerContext& context, Call& call)
{
    const auto body = parseJsonObject(call.request);
    context.crashPoints.arm(stringMember(body, "at"));
    replyOk(call.response);
}

} // namespace

void addTestHookRoutes(Router& router, ServerContext& context)
{
    router.add("POST", "/__test/script", withContext(context, script), { maxScriptBytes, texts::tooLargeRequest });
    router.add("POST", "/__test/release", withContext(context, releaseHeld));
    router.add("GET", "/__test/requests", withContext(context, listRequests));
    router.add("DELETE", "/__test/requests", withContext(context, clearRequests));
    router.add("GET", "/__test/outbox", withContext(context, outbox));
    router.add("POST", "/__test/clock", withContext(context, moveClock));
    router.add("POST", "/__test/pause", withContext(context, armPause));
    router.add("GET", "/__test/pause", withContext(context, pauseState));
    router.add("POST", "/__test/account", withContext(context, changeAccount));
    router.add("POST", "/__test/accounts", withContext(context, createAccounts), { maxAccountListBytes, texts::tooLargeRequest });
    router.add("POST", "/__test/crash", withContext(context, armCrash));
}

} // namespace zd::server
