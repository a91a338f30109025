#include "Crypto.h"
#include "Http.h"
#include "HttpError.h"
#include "MemberTexts.h"
#include "Routes.h"
#include "TextUtil.h"
#include "Texts.h"

#include <algorithm>

namespace zd::server {

namespace {

constexpr std::size_t minPasswordLength = 10;
// A sign-in, a code or a reset carries an address, a password and a code: a few hundred bytes.
constexpr std::size_t signInBodyBytes = 8 * 1024;
// A registration carries the profile's texts besides, each up to textLimits::body characters.
constexpr std::size_t registrationBodyBytes = 64 * 1024;

std::string requireEmail(const nlohmann::json& body)
{
    const std::string email = normalizeEmail(stringMember(body, "email"));
    if (!isPlausibleEmail(email))
        throw HttpError(400, texts::invalidEmail);
    return email;
}

void requireStrongPassword(const std::string& password)
{
    if (codePointCount(password) < minPasswordLength)
        throw HttpError(400, texts::shortPassword);
}

nlohmann::json profileOf(const nlohmann::json& body)
{
    const auto found = body.find("profile");
    if (found == body.end() || found->is_null())
        return nlohmann::json::object();
    return requireProfile(*found);
}

void replyAuth(ServerContext& context, httplib::Response& response, const Account& account)
{
    const std::string token = context.accounts.openSession(account.id);
    replyJson(response, 200, { { "token", token }, { "user", cloudUserJson(account, context.clock.nowMs()) } });
}

// An address without an account takes about as long as a wrong password, so the reply time does
// not tell which addresses exist; but it hashes nothing, so that guessing unknown addresses costs
// the server no hashing slot that members need.
bool passwordMatches(ServerContext& context, const std::optional<Account>& account, const std::string& password,
                     int priority)
{
    const auto hash = account ? context.accounts.passwordHash(account->id) : std::nullopt;
    if (!hash) {
        crypto::imitateVerification();
        return false;
    }
    return crypto::verifyPassword(*hash, password, priority);
}

// A refusal that tells how long to wait: in whole minutes in the text (at least one), in seconds
// in Retry-After.
[[noreturn]] void refuseFor(Call& call, long long waitSeconds, const char* text)
{
    call.response.set_header("Retry-After", std::to_string(waitSeconds));
    const long long minutes = std::max(1LL, (waitSeconds + 59) / 60);
    throw HttpError(429, text + std::to_string(minutes) + texts::minutesUnit);
}

void admitCodeRequest(ServerContext& context, Call& call, const std::string& email, CodePurpose purpose)
{
    if (const auto wait = context.codes.admitRequest(email, purpose))
        refuseFor(call, *wait, texts::codeRequestsLimited);
}

void registrationCode(ServerContext& context, Call& call)
{
    const auto body = parseJsonObject(call.request);
    const std::string email = requireEmail(body);
    if (context.accounts.findByEmail(email))
        throw HttpError(409, texts::emailTaken);
    admitCodeRequest(context, call, email, CodePurpose::Registration);
    context.codes.send(email, CodePurpose::Registration);
    replyOk(call.response);
}

void registerAccount(ServerContext& context, Call& call)
{
    const auto body = parseJsonObject(call.request);
    const std::string email = requireEmail(body);
    const std::string name = requireDisplayName(stringMember(body, "name"));
    const std::string password = stringMember(body, "password");
    const nlohmann::json profile = profileOf(body);
    requireStrongPassword(password);
    if (!boolMember(body, "acceptedDataPolicy"))
        throw HttpError(400, texts::policyNotAccepted);
    if (context.accounts.findByEmail(email))
        throw HttpError(409, texts::emailTaken);
    context.codes.redeem(email, CodePurpose::Registration, stringMember(body, "verificationCode"));

    const auto account = context.accounts.create(NewAccount { email, name, profile, crypto::hashPassword(password) });
    if (!account)
        throw HttpError(409, texts::emailTaken);
    context.log.line("зарегистрирован " + email);
    replyAuth(context, call.response, *account);
}

// Refused before the password is hashed: a guesser held back costs the server nothing.
SignInGuard::Admission admitSignIn(ServerContext& context, Call& call, const std::string& email)
{
    const auto admission = context.signIns.admit(call.request.remote_addr, email);
    if (admission.waitSeconds)
        refuseFor(call, *admission.waitSeconds, texts::signInLimited);
    return admission;
}

struct Credentials {
    std::string email;
    std::string password;
};

Credentials readCredentials(const httplib::Request& request)
{
    const auto body = parseJsonObject(request);
    return { normalizeEmail(stringMember(body, "email")), stringMember(body, "password") };
}

void login(ServerContext& context, Call& call)
{
    const auto [email, password] = readCredentials(call.request);
    // A sign-in may wait for a hashing slot, or as long as one would take; meanwhile its body holds
    // no memory, and no share of the memory that bodies may hold: strangers' sign-ins waiting on
    // their checks must leave room for a member's sign-in to come in.
    releaseBody(call.request);
    const auto admission = admitSignIn(context, call, email);
    const auto account = context.accounts.findByEmail(email);
    if (!passwordMatches(context, account, password, admission.hashingPriority)) {
        context.signIns.failed(admission.attempt);
        throw HttpError(401, texts::wrongCredentials);
    }
    context.signIns.succeeded(admission.attempt, call.request.remote_addr, email);
    if (account->blocked)
        throw HttpError(403, texts::accountBlocked);
    replyAuth(context, call.response, *account);
}

void logout(ServerContext& context, Call& call)
{
    // A blocked user may still end the session: revoking the own token harms no one.
    context.requireSession(call.request);
    context.accounts.closeSession(*bearerToken(call.request));
    replyOk(call.response);
}

void resetRequest(ServerContext& context, Call& call)
{
    const auto body = parseJsonObject(call.request);
    const std::string email = requireEmail(body);
    // The same reply for unknown addresses, limit included, so the reset form cannot be used to
    // probe for accounts.
    admitCodeRequest(context, call, email, CodePurpose::PasswordReset);
    if (context.accounts.findByEmail(email))
        context.codes.send(email, CodePurpose::PasswordReset);
    replyOk(call.response);
}

void resetConfirm(ServerContext& context, Call& call)
{
    const auto body = parseJsonObject(call.request);
    const std::string email = requireEmail(body);
    const std::string password = stringMember(body, "password");
    requireStrongPassword(password);
    context.codes.redeem(email, CodePurpose::PasswordReset, stringMember(body, "code"));
    const auto account = context.accounts.findByEmail(email);
    if (!account)
        throw HttpError(400, texts::codeWrong);
    context.accounts.setPasswordHash(account->id, crypto::hashPassword(password));
    // "Предыдущие сессии завершены": a reset ends every session of the account.
    context.accounts.closeAllSessions(account->id);
    // Whoever holds the mailbox may sign in again at once, whatever strangers tried meanwhile.
    context.signIns.passwordChanged(email);
    context.log.line("пароль изменён для " + email);
    replyOk(call.response);
}

} // namespace

void addAuthRoutes(Router& router, ServerContext& context)
{
    // Anyone may send these, a session or not: their bodies are bounded to what they carry, so
    // that strangers holding bodies half sent hold little.
    const BodyBound signIn { signInBodyBytes, texts::tooLargeRequest, jsonHeldPerByte };
    const BodyBound registration { registrationBodyBytes, texts::tooLargeRequest, jsonHeldPerByte };
    router.add("POST", "/auth/registration-code", withContext(context, registrationCode), signIn);
    router.add("POST", "/auth/register", withContext(context, registerAccount), registration);
    router.add("POST", "/auth/login", withContext(context, login), signIn);
    router.add("POST", "/auth/logout", withContext(context, logout), signIn);
    router.add("POST", "/auth/reset/request", withContext(context, resetRequest), signIn);
    router.add("POST", "/auth/reset/confirm", withContext(context, resetConfirm), signIn);
}

} // namespace zd::server
