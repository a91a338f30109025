#pragma once

#include <httplib.h>

#include <optional>
#include <string>

namespace zd::server {

// What the administration's account list asks for: GET /admin/users?q=&inactive=&offset=.
struct AdminUsersQuery {
    std::string text;          // matched against name and e-mail; empty: everyone
    bool inactiveOnly = false; // inactive=1
    long long offset = 0;
};

// Reads the decoded query parameters. q may be anything (absent: empty); inactive is "0" or "1"
// (absent: "0"); offset is a whole number of decimal digits (absent: 0). Throws HttpError 400
// for any other inactive or offset value.
AdminUsersQuery readAdminUsersQuery(const httplib::Params& params);

// The id of an account in the administration's paths, read from the raw request target, so that
// an encoded "/" stays part of the id: "/admin/users/<id>" and "/admin/users/<id>/workspace"
// (with `suffix` "workspace"). None when the target has another shape or the id is empty.
std::optional<std::string> adminAccountId(const std::string& target, const char* suffix);

} // namespace zd::server
