#include "HttpRefusals.h"

#include "ConsoleLog.h"
#include "Http.h"
#include "Texts.h"

namespace zd::server {

namespace {

bool carriesBody(const std::string& method)
{
    return method == "POST" || method == "PUT" || method == "PATCH";
}

bool declaresLength(const httplib::Request& request)
{
    if (request.has_header("Content-Length"))
        return true;
    const std::string encoding = request.get_header_value("Transfer-Encoding");
    return encoding.find("chunked") != std::string::npos;
}

void logRefusal(ConsoleLog& log, const httplib::Request& request, int status)
{
    // As for every request: the method, the path and the status, never the body or the headers.
    // A request line too long to be read leaves both empty.
    const auto shown = [](const std::string& part) { return part.empty() ? std::string("-") : part; };
    log.line(shown(request.method) + " " + shown(request.path) + " " + std::to_string(status) + " 0 ms");
}

} // namespace

std::string httpLayerRefusalText(int status)
{
    switch (status) {
    case 404:
        return texts::notFound;
    case 405:
        return texts::methodNotAllowed;
    case 413:
        return texts::tooLargeRequest;
    case 414:
        return texts::tooLongAddress;
    default:
        return status >= 500 ? texts::internalError : texts::badRequest;
    }
}

void installHttpLayerRefusals(httplib::Server& http, ConsoleLog& log)
{
    http.set_pre_routing_handler([&log](const httplib::Request& request, httplib::Response& response) {
        if (!carriesBody(request.method) || declaresLength(request))
            return httplib::Server::HandlerResponse::Unhandled;
        replyError(response, 400, texts::badRequest);
        logRefusal(log, request, 400);
        return httplib::Server::HandlerResponse::Handled;
    });
    // Called for every reply with a status from 400 on. The routes' refusals (and the scripted
    // replies of the test hooks) already carry a content type and are left as they are.
    const httplib::Server::HandlerWithResponse fillRefusal = [&log](const httplib::Request& request,
                                                                    httplib::Response& response) {
        if (response.has_header("Content-Type"))
            return httplib::Server::HandlerResponse::Unhandled;
        replyError(response, response.status, httpLayerRefusalText(response.status));
        logRefusal(log, request, response.status);
        return httplib::Server::HandlerResponse::Handled;
    };
    http.set_error_handler(fillRefusal);
}

} // namespace zd::server
