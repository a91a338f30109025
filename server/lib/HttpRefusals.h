#pragma once

#include <httplib.h>

#include <string>

namespace zd::server {

class ConsoleLog;

// The text of a refusal the HTTP layer makes before any route runs, by its status.
std::string httpLayerRefusalText(int status);

// httplib refuses some requests itself, before any route sees them: a body over the payload
// limit (413), a form body over 8 KiB (413), a request line that is too long (414), a body it
// cannot read (400). It answers them with an empty body, which a client can only show as a bare
// status. These handlers give every such refusal the {"error"} body of the server's own refusals
// and end the connection with it, and refuse at once a request whose body has no clear end: a
// POST, PUT or PATCH that declares no length and no chunked body (httplib would wait for the
// client to close the connection), and a Content-Length given twice or not as plain digits. A
// request that took longer than its read time is answered 408.
void installHttpLayerRefusals(httplib::Server& http, ConsoleLog& log);

} // namespace zd::server
