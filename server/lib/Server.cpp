/*
 * Joins the context, the router and the HTTP layer into one running server. The constructor does
 * the wiring: routes first, then an account for a new database, then the callbacks through which
 * the HTTP layer asks for body bounds and owners and hands over requests. After that bind takes
 * the port and run serves. Each request handed over passes through handle, which may answer it
 * from a test script, otherwise dispatches it, and turns exceptions into error replies.
 */
#include "Server.h"

#include "Crypto.h"
#include "Http.h"
#include "HttpError.h"
#include "HttpRefusals.h"
#include "MediaStore.h"
#include "Routes.h"
#include "Texts.h"
#include "YouTubeRelay.h"

#include <chrono>
#include <stdexcept>
#include <thread>

namespace zd::server {

namespace {

// rfind with position 0 can match only at the start, so "/media/__test/x" is not a test path.
bool isTestHookPath(const std::string& path) { return path.rfind("/__test/", 0) == 0; }

} // namespace

Server::Server(const ServerOptions& options)
    : context_(std::make_unique<ServerContext>(options))
    , http_(options.connections)
{
    // The router takes the first route that fits, so this order decides between patterns that
    // overlap.
    addAuthRoutes(router_, *context_);
    addAccountRoutes(router_, *context_);
    addWorkspaceRoutes(router_, *context_);
    addMediaRoutes(router_, *context_);
    addReleaseRoutes(router_, *context_);
    addCommunityRoutes(router_, *context_);
    addYouTubeRelayRoutes(router_, *context_);
    addAdminRoutes(router_, *context_);
    addXDiscoveryRoutes(router_, *context_);
    addStudioRoutes(router_);
    if (options.testHooks)
        addTestHookRoutes(router_, *context_);
    // Has to come before seedAccount, which already hashes a password.
    if (options.testCheapHashing)
        crypto::useCheapHashing();

    if (context_->db.isNew())
        seedAccount();

    installHttpLayerRefusals(http_, context_->log);
    // This callback and the two below capture this, so the server must stay at its address for as
    // long as http_ may call them.
    http_.setBodyBounds([this](const std::string& method, const std::string& path) {
        return router_.bodyBound(method, path);
    });
    http_.setBodyOwners([this](const std::string& path, const std::string& token) {
        // The tests' own calls (scripted replies of many megabytes) share no stranger's part.
        if (context_->options.testHooks && isTestHookPath(path))
            return std::string("/__test/");
        if (context_->options.testHooks)
            context_->pausePoints.reach("request-head");
        return context_->accounts.sessionOwner(token);
    });
    http_.handleAll([this](const httplib::Request& request, httplib::Response& response) { handle(request, response); });
}

Server::~Server() = default;

int Server::bind()
{
    // Only a server that has the port may tidy the data folder: a second one started by mistake
    // on a port in use must leave the files of the one running alone.
    const int port = http_.bindLoopback(context_->options.port);
    if (const int swept = sweepMediaLeftovers(*context_))
        context_->log.line("убраны остатки прерванных загрузок: " + std::to_string(swept));
    return port;
}

void Server::run()
{
    context_->log.line("данные в " + context_->options.dataDir.string()
                       + (context_->options.testHooks ? "; тестовые точки включены" : ""));
    http_.run();
}

void Server::stop()
{
    http_.stop();
}

void Server::seedAccount()
{
    const ServerOptions& options = context_->options;
    if (options.seedEmail.empty())
        return;
    const std::string email = normalizeEmail(options.seedEmail);
    const std::string name = email.substr(0, email.find('@'));
    // A failed creation throws out of the constructor, so no server comes up without the account
    // it was asked to seed.
    if (!context_->accounts.create(
            NewAccount { email, name, nlohmann::json::object(), crypto::hashPassword(options.seedPassword) }))
        throw std::runtime_error("the seed account could not be created");
    context_->log.line("создан начальный аккаунт " + email);
}

bool Server::answerScripted(const httplib::Request& request, httplib::Response& response)
{
    const auto scripted = context_->scripts.take(request.method, request.path);
    if (!scripted)
        return false;
    // The tests' scripted replies (of many megabytes) are theirs, as their bodies are.
    chargeReplyToNobody(request);
    // The hold comes before the delay, so delayMs counts from the release. Both block the thread
    // that handles this request.
    if (!scripted->hold.empty())
        context_->scripts.awaitRelease(scripted->hold);
    if (scripted->delayMs > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(scripted->delayMs));
    response.status = scripted->status;
    for (const auto& [name, value] : scripted->headers)
        response.set_header(name, value);
    response.set_content(scripted->body, scripted->contentType);
    return true;
}

void Server::handle(const httplib::Request& request, httplib::Response& response)
{
    const auto started = std::chrono::steady_clock::now();
    // True only for ordinary requests while test hooks are on. The tests' own /__test/ calls are
    // neither recorded nor answered from a script, so they always get through to their routes.
    const bool hooks = context_->options.testHooks && !isTestHookPath(request.path);
    if (hooks)
        context_->requestLog.record(request);
    else if (context_->options.testHooks)
        chargeReplyToNobody(request);
    try {
        if (!(hooks && answerScripted(request, response)))
            router_.dispatch(request, response);
    } catch (const HttpError& error) {
        // The status and text of an HttpError go to the client as they are; any other exception is
        // described only in the log, and the client gets a general 500.
        replyError(response, error.status(), error.what());
    } catch (const std::exception& error) {
        context_->log.line("ошибка при " + request.method + " " + request.path + ": " + error.what());
        replyError(response, 500, texts::internalError);
    }
    // Only the method, the path and the outcome: bodies, queries and headers may carry secrets.
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    // Reached after either catch as well, so failed requests are logged too. The time includes a
    // scripted hold and delay.
    context_->log.line(request.method + " " + request.path + " " + std::to_string(response.status) + " "
                       + std::to_string(elapsed.count()) + " ms");
}

} // namespace zd::server
