#include "HttpRefusals.h"

#include "ConnectionStream.h"
#include "ConsoleLog.h"
#include "Http.h"
#include "Texts.h"

namespace zd::server {

namespace {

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

void refuse(ConsoleLog& log, const httplib::Request& request, httplib::Response& response, int status,
            const std::string& text = {})
{
    replyError(response, status, text.empty() ? httpLayerRefusalText(status) : text);
    if (status == 503)
        response.set_header("Retry-After", std::to_string(busyRetrySeconds));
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
    case 503:
        return texts::serverBusy;
    default:
        return status >= 500 ? texts::internalError : texts::badRequest;
    }
}

void installHttpLayerRefusals(httplib::Server& http, ConsoleLog& log)
{
    // A request the transport refused (badly framed, too large, too slow) reaches httplib with its
    // head only: it is answered before any route runs and before httplib looks for a body.
    http.set_pre_routing_handler([&log](const httplib::Request& request, httplib::Response& response) {
        const ConnectionStream* connection = ConnectionStream::serving();
        if (!connection || connection->refusal() == 0)
            return httplib::Server::HandlerResponse::Unhandled;
        refuse(log, request, response, connection->refusal(), connection->refusalText());
        return httplib::Server::HandlerResponse::Handled;
    });
    // Called for every reply with a status from 400 on. The routes' refusals (and the scripted
    // replies of the test hooks) already carry a content type and are left as they are. A
    // request the transport cut short in its head reaches httplib as a head it cannot read, which
    // it answers with 400; the transport knows why it was cut.
    const httplib::Server::HandlerWithResponse fillRefusal = [&log](const httplib::Request& request,
                                                                    httplib::Response& response) {
        if (response.has_header("Content-Type"))
            return httplib::Server::HandlerResponse::Unhandled;
        const ConnectionStream* connection = ConnectionStream::serving();
        if (connection && connection->refusal() != 0)
            refuse(log, request, response, connection->refusal(), connection->refusalText());
        else
            refuse(log, request, response, response.status);
        return httplib::Server::HandlerResponse::Handled;
    };
    http.set_error_handler(fillRefusal);
    // httplib would answer 500 with the exception's own text in a header of the reply; the routes
    // catch their own, so this is the transport's or the refusals' (out of memory, say).
    http.set_exception_handler([&log](const httplib::Request& request, httplib::Response& response, std::exception_ptr) {
        refuse(log, request, response, 500);
    });
}

} // namespace zd::server
