#include "HttpRefusals.h"

#include "ConnectionStream.h"
#include "ConsoleLog.h"
#include "Http.h"
#include "Texts.h"

#include <algorithm>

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

// One Content-Length of digits only. httplib would take the first of two, and the digits a value
// begins with, so the body's end would be a guess.
bool hasAmbiguousLength(const httplib::Request& request)
{
    const std::size_t count = request.get_header_value_count("Content-Length");
    if (count == 0)
        return false;
    const std::string value = headerValue(request, "Content-Length").value_or("");
    return count > 1 || value.empty()
        || !std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; });
}

void logRefusal(ConsoleLog& log, const httplib::Request& request, int status)
{
    // As for every request: the method, the path and the status, never the body or the headers.
    // A request line too long to be read leaves both empty.
    const auto shown = [](const std::string& part) { return part.empty() ? std::string("-") : part; };
    log.line(shown(request.method) + " " + shown(request.path) + " " + std::to_string(status) + " 0 ms");
}

// What is left of a refused request (a body, or where the next request begins) is not read: the
// connection ends with the reply.
void endConnectionAfter(httplib::Response& response)
{
    response.set_header("Connection", "close");
    if (ConnectionStream* connection = ConnectionStream::serving())
        connection->closeAfterReply();
}

void refuse(ConsoleLog& log, const httplib::Request& request, httplib::Response& response, int status)
{
    replyError(response, status, httpLayerRefusalText(status));
    endConnectionAfter(response);
    logRefusal(log, request, status);
}

} // namespace

std::string httpLayerRefusalText(int status)
{
    switch (status) {
    case 404:
        return texts::notFound;
    case 405:
        return texts::methodNotAllowed;
    case 408:
        return texts::requestTimedOut;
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
        const bool unframed = carriesBody(request.method) && !declaresLength(request);
        if (!unframed && !hasAmbiguousLength(request))
            return httplib::Server::HandlerResponse::Unhandled;
        refuse(log, request, response, 400);
        return httplib::Server::HandlerResponse::Handled;
    });
    // Called for every reply with a status from 400 on. The routes' refusals (and the scripted
    // replies of the test hooks) already carry a content type and are left as they are. A
    // request that ran out of time reaches httplib as one cut short, which it answers with 400.
    const httplib::Server::HandlerWithResponse fillRefusal = [&log](const httplib::Request& request,
                                                                    httplib::Response& response) {
        if (response.has_header("Content-Type"))
            return httplib::Server::HandlerResponse::Unhandled;
        const ConnectionStream* connection = ConnectionStream::serving();
        refuse(log, request, response, connection && connection->timedOut() ? 408 : response.status);
        return httplib::Server::HandlerResponse::Handled;
    };
    http.set_error_handler(fillRefusal);
}

} // namespace zd::server
