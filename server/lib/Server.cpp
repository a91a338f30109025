#include "Server.h"

#include "Crypto.h"
#include "Http.h"
#include "HttpError.h"
#include "HttpRefusals.h"
#include "Routes.h"
#include "Texts.h"
#include "YouTubeRelay.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <charconv>
#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <thread>

namespace zd::server {

namespace {

constexpr const char* host = "127.0.0.1";
// Enough workers for every kept-alive connection of a busy client set: a worker stays with its
// connection until it goes idle.
constexpr std::size_t workerThreads = 96;
// Bodies beyond the largest any route accepts are refused before they are read.
constexpr std::size_t maxBodyBytes = 64 * 1024 * 1024;

bool isTestHookPath(const std::string& path) { return path.rfind("/__test/", 0) == 0; }

bool isConnectedStreamSocket(int fd)
{
    int listening = 0;
    socklen_t size = sizeof listening;
    if (getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &size) != 0 || listening)
        return false;
    int type = 0;
    size = sizeof type;
    if (getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &size) != 0 || type != SOCK_STREAM)
        return false;
    sockaddr_storage address {};
    socklen_t addressSize = sizeof address;
    return getsockname(fd, reinterpret_cast<sockaddr*>(&address), &addressSize) == 0
        && (address.ss_family == AF_INET || address.ss_family == AF_INET6);
}

// httplib keeps a worker on every idle kept-alive connection until the connection times out, and
// gives no access to those sockets; stopping would wait seconds for them. Ending their read side
// lets each worker finish the reply at hand and then leave.
void endKeptAliveConnections()
{
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
        int fd = -1;
        const std::string name = entry.path().filename().string();
        if (std::from_chars(name.data(), name.data() + name.size(), fd).ec != std::errc {})
            continue;
        if (isConnectedStreamSocket(fd))
            ::shutdown(fd, SHUT_RD);
    }
}

} // namespace

Server::Server(const ServerOptions& options)
    : context_(std::make_unique<ServerContext>(options))
{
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

    if (context_->db.isNew())
        seedAccount();

    http_.new_task_queue = [] { return new httplib::ThreadPool(workerThreads); };
    http_.set_keep_alive_max_count(1000);
    http_.set_payload_max_length(maxBodyBytes);
    installHttpLayerRefusals(http_, context_->log);
    const auto handler = [this](const httplib::Request& request, httplib::Response& response) {
        handle(request, response);
    };
    http_.Get(".*", handler);
    http_.Post(".*", handler);
    http_.Put(".*", handler);
    http_.Patch(".*", handler);
    http_.Delete(".*", handler);
    http_.Options(".*", handler);
}

Server::~Server() = default;

void Server::HttpServer::widenBacklog()
{
    // Listening again on a listening socket only changes its backlog.
    if (::listen(svr_sock_, SOMAXCONN) != 0)
        throw std::runtime_error("cannot listen on 127.0.0.1");
}

int Server::bind()
{
    const int port = context_->options.port;
    int bound = port;
    if (port == 0) {
        bound = http_.bind_to_any_port(host);
        if (bound <= 0)
            throw std::runtime_error("cannot bind to 127.0.0.1");
    } else if (!http_.bind_to_port(host, port)) {
        throw std::runtime_error("cannot bind to 127.0.0.1:" + std::to_string(port));
    }
    http_.widenBacklog();
    return bound;
}

void Server::run()
{
    context_->log.line("данные в " + context_->options.dataDir.string()
                       + (context_->options.testHooks ? "; тестовые точки включены" : ""));
    http_.listen_after_bind();
}

void Server::stop()
{
    http_.stop();
    endKeptAliveConnections();
}

void Server::seedAccount()
{
    const ServerOptions& options = context_->options;
    if (options.seedEmail.empty())
        return;
    const std::string email = normalizeEmail(options.seedEmail);
    const std::string name = email.substr(0, email.find('@'));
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
    const bool hooks = context_->options.testHooks && !isTestHookPath(request.path);
    if (hooks)
        context_->requestLog.record(request);
    try {
        if (!(hooks && answerScripted(request, response)))
            router_.dispatch(request, response);
    } catch (const HttpError& error) {
        replyError(response, error.status(), error.what());
    } catch (const std::exception& error) {
        context_->log.line("ошибка при " + request.method + " " + request.path + ": " + error.what());
        replyError(response, 500, texts::internalError);
    }
    // Only the method, the path and the outcome: bodies, queries and headers may carry secrets.
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    context_->log.line(request.method + " " + request.path + " " + std::to_string(response.status) + " "
                       + std::to_string(elapsed.count()) + " ms");
}

} // namespace zd::server
