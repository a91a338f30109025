// Feeds arbitrary query strings to the server's reading of GET /admin/users: every input gives a
// query or a 400 refusal, and an accepted offset is never negative. The raw-target reading of an
// account id gets the same bytes as a path.

#include "AdminQuery.h"
#include "HttpError.h"

#include <httplib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    httplib::Params params;
    httplib::detail::parse_query_text(text, params);
    try {
        const zd::server::AdminUsersQuery query = zd::server::readAdminUsersQuery(params);
        if (query.offset < 0)
            std::abort();
    } catch (const zd::server::HttpError& error) {
        if (error.status() != 400)
            std::abort();
    }
    (void)zd::server::adminAccountId("/admin/users/" + text + "/workspace", "workspace");
    (void)zd::server::adminAccountId(text, nullptr);
    return 0;
}
