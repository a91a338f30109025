#pragma once

#include "RequestFraming.h"

#include <httplib.h>

#include <functional>
#include <regex>
#include <string>
#include <vector>

namespace zd::server {

// One request as a route sees it: the HTTP request, the reply being built and the groups that
// the route's pattern captured from the path.
struct Call {
    const httplib::Request& request;
    httplib::Response& response;
    std::vector<std::string> captures;
};

// Method and path patterns to handlers. Each area of the server adds its routes in its own file
// (see Routes.h); unknown paths and methods are refused with a JSON "error".
//
// A route takes a body of at most maxJsonBodyBytes unless it names a bound of its own; the bound
// is applied as soon as a request's head has come (bodyBound), before its body is read.
class Router {
public:
    using Handler = std::function<void(Call&)>;

    void add(const std::string& method, const std::string& pattern, Handler handler);
    void add(const std::string& method, const std::string& pattern, Handler handler, BodyBound bound);
    void dispatch(const httplib::Request& request, httplib::Response& response) const;
    // The bound on the body of a request to `path` (decoded, without its query).
    BodyBound bodyBound(const std::string& method, const std::string& path) const;

private:
    struct Route {
        std::string method;
        std::regex pattern;
        Handler handler;
    };
    struct Bound {
        std::string method;
        std::regex pattern;
        BodyBound bound;
    };
    std::vector<Route> routes_;
    std::vector<Bound> bounds_;  // only the routes with a bound of their own: looked up for every body
};

} // namespace zd::server
