#pragma once

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace zd::server {

// Bodies of JSON calls other than the workspace stay small.
inline constexpr std::size_t maxJsonBodyBytes = 1024 * 1024;

void replyJson(httplib::Response& response, int status, const nlohmann::json& body);
void replyRawJson(httplib::Response& response, int status, const std::string& body);
void replyOk(httplib::Response& response);
void replyError(httplib::Response& response, int status, const std::string& message);

// The body as a JSON object; HttpError 400 when it is not one, 413 when it is larger than maxBytes.
nlohmann::json parseJsonObject(const httplib::Request& request, std::size_t maxBytes = maxJsonBodyBytes);

// A member of a request object. A missing member reads as the empty text / false; a member of
// another type is a bad request.
std::string stringMember(const nlohmann::json& object, const char* key);
bool boolMember(const nlohmann::json& object, const char* key);

// The token of an "Authorization: Bearer <token>" header, when there is one.
std::optional<std::string> bearerToken(const httplib::Request& request);

// JSON text that survives bytes which are not UTF-8 (they become U+FFFD).
std::string dumpJson(const nlohmann::json& value);

} // namespace zd::server
