#pragma once

#include <httplib.h>

#include <string>

namespace zd::server {

class ConsoleLog;

// The text of a refusal the HTTP layer makes before any route runs, by its status.
std::string httpLayerRefusalText(int status);

// The Retry-After of a body refused because the bodies in flight fill their budget: most of them
// are through by then.
inline constexpr int busyRetrySeconds = 5;

// Some requests are refused before any route sees them: by the transport, which reads every
// request (a body with no clear end, a body or a head too large, a request too slow: see
// ConnectionReactor), and by httplib (a form body over 8 KiB, a request line it cannot read).
// httplib answers with an empty body, which a client can only show as a bare status. These
// handlers give every such refusal the {"error"} body of the server's own refusals and end the
// connection with it.
void installHttpLayerRefusals(httplib::Server& http, ConsoleLog& log);

} // namespace zd::server
