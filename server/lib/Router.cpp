/*
 * Hands a request to the first route, in the order of adding, whose method and path pattern both
 * fit. Body bounds sit in a second list that is searched apart from dispatch, since they are
 * needed before a handler can run.
 */
#include "Router.h"

#include "Http.h"
#include "HttpError.h"
#include "Texts.h"

namespace zd::server {

void Router::add(const std::string& method, const std::string& pattern, Handler handler)
{
    routes_.push_back(Route { method, std::regex(pattern), std::move(handler) });
}

void Router::add(const std::string& method, const std::string& pattern, Handler handler, BodyBound bound)
{
    add(method, pattern, std::move(handler));
    // routes_.back() is the route the call above has just pushed, so its compiled pattern is
    // copied instead of compiled again.
    bounds_.push_back(Bound { method, routes_.back().pattern, std::move(bound) });
}

BodyBound Router::bodyBound(const std::string& method, const std::string& path) const
{
    for (const Bound& entry : bounds_) {
        if (entry.method == method && std::regex_match(path, entry.pattern))
            return entry.bound;
    }
    return { maxJsonBodyBytes, texts::tooLargeRequest, jsonHeldPerByte };
}

void Router::dispatch(const httplib::Request& request, httplib::Response& response) const
{
    const std::string method = request.method == "HEAD" ? std::string("GET") : request.method;
    bool pathKnown = false;
    for (const Route& route : routes_) {
        std::smatch match;
        if (!std::regex_match(request.path, match, route.pattern))
            continue;
        // The search goes on, as a later route may take the same path with this method.
        pathKnown = true;
        if (route.method != method)
            continue;
        Call call { request, response, {} };
        // match[0] is the whole path, so the captures start at 1.
        for (std::size_t i = 1; i < match.size(); ++i)
            call.captures.push_back(match[i].str());
        route.handler(call);
        return;
    }
    if (pathKnown)
        throw HttpError(405, texts::methodNotAllowed);
    throw HttpError(404, texts::notFound);
}

} // namespace zd::server
