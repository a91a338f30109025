#pragma once

#include "OutgoingReply.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace zd::server {

// Bodies of JSON calls other than the workspace stay small.
inline constexpr std::size_t maxJsonBodyBytes = 1024 * 1024;
// What a JSON body and the document parsed from it hold, for each byte of the body. Small values
// cost the most: each "{}" of "[{},{},…]" is a value in its array and an empty object, 30 bytes
// for each byte of text, and an object under an empty key ({"":{"":…}}) 32; while the parser
// grows an array the old and the new list of its values are held together for a moment.
inline constexpr std::size_t jsonHeldPerByte = 40;
// No document we exchange comes near this; deeper nesting only serves to exhaust the stack of the
// recursive copy, dump and comparison of a parsed document.
inline constexpr int maxJsonDepth = 64;

void replyJson(httplib::Response& response, int status, const nlohmann::json& body);
void replyRawJson(httplib::Response& response, int status, std::string body);
// A JSON reply whose text several requests may send at once: each sends it from the one copy, a
// piece at a time, and the copy goes with the last of them.
void replySharedJson(httplib::Response& response, int status, std::shared_ptr<const SharedText> body);
// One entry of a list made as it is sent: its JSON text; none once the list has no more.
using NextEntry = std::function<std::optional<std::string>()>;
// The reply {"<member>": [entries]} with its list made as the client takes it, a few entries at a
// time, so that a list of any length is never held whole. `next` is asked on the thread that sends
// every reply, which must never wait: it reads with Database::readingAside. A failure while the
// list is made (it throws) ends the connection with the reply cut short.
void replyListAsSent(httplib::Response& response, std::string member, NextEntry next);
// A file's bytes, sent straight from the file as the client takes them, so a client that reads
// slowly (or not at all) holds no copy of the file. False when the file cannot be
// opened; the reply is then left as it was.
bool replyFromFile(httplib::Response& response, const std::filesystem::path& path, const std::string& type);
void replyOk(httplib::Response& response);
void replyError(httplib::Response& response, int status, const std::string& message);

// The one JSON reader for everything that comes from outside: the text as JSON, or a discarded
// value when it is not JSON or is nested deeper than maxJsonDepth. Parsing stops at the first
// container that is too deep, so such a document is never built.
nlohmann::json parseJson(std::string_view text);

// The body as a JSON object, read by parseJson; HttpError 400 with `invalidText` (none: the
// general bad-request text) when it is not one or nests too deep, 413 when it is larger than
// maxBytes.
nlohmann::json parseJsonObject(const httplib::Request& request, std::size_t maxBytes = maxJsonBodyBytes,
                               const char* invalidText = nullptr);

// Lets the request's body go before its handling ends (once what is needed of it has been read):
// its memory, and its share of the memory bodies in flight may hold.
void releaseBody(const httplib::Request& request);

// A member of a request object. A missing member reads as the empty text / false; a member of
// another type is a bad request.
std::string stringMember(const nlohmann::json& object, const char* key);
bool boolMember(const nlohmann::json& object, const char* key);

// The member whose request this is, for the memory its reply holds while it is sent; a reply
// nobody is charged for counts as a stranger's.
void chargeReplyTo(const httplib::Request& request, const std::string& member);
// The reply is the tests' own (their hooks, their scripted replies): it counts for nobody.
void chargeReplyToNobody(const httplib::Request& request);

// The first value of a header, whole: httplib's get_header_value ends it at a NUL byte.
std::optional<std::string> headerValue(const httplib::Request& request, const char* name);

// The token of an "Authorization: Bearer <token>" header as sent, when there is one.
std::optional<std::string> bearerToken(const httplib::Request& request);

// JSON text that survives bytes which are not UTF-8 (they become U+FFFD).
std::string dumpJson(const nlohmann::json& value);

} // namespace zd::server
