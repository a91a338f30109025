#pragma once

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
class Router {
public:
    using Handler = std::function<void(Call&)>;

    void add(const std::string& method, const std::string& pattern, Handler handler);
    void dispatch(const httplib::Request& request, httplib::Response& response) const;

private:
    struct Route {
        std::string method;
        std::regex pattern;
        Handler handler;
    };
    std::vector<Route> routes_;
};

} // namespace zd::server
