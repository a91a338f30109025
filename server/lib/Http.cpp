#include "Http.h"

#include "HttpError.h"
#include "Texts.h"

namespace zd::server {

namespace {

constexpr const char* jsonType = "application/json; charset=utf-8";

struct NestedTooDeep {};

// Unwinding out of the parser is the only way to stop it: a callback that refuses a value only
// leaves that value out, and the document would then be taken without it.
template <typename Json>
Json parseLimited(std::string_view text)
{
    const auto limitDepth = [](int depth, nlohmann::json::parse_event_t event, Json&) {
        const bool opens = event == nlohmann::json::parse_event_t::object_start
            || event == nlohmann::json::parse_event_t::array_start;
        if (opens && depth >= maxJsonDepth)
            throw NestedTooDeep {};
        return true;
    };
    try {
        return Json::parse(text, limitDepth, false);
    } catch (const NestedTooDeep&) {
        return Json(nlohmann::json::value_t::discarded);
    }
}

template <typename Json>
Json parseObjectBody(const httplib::Request& request, std::size_t maxBytes, const char* invalidText)
{
    if (request.body.size() > maxBytes)
        throw HttpError(413, texts::tooLargeRequest);
    Json body = parseLimited<Json>(request.body);
    if (!body.is_object())
        throw HttpError(400, invalidText ? invalidText : texts::badRequest);
    return body;
}

} // namespace

std::string dumpJson(const nlohmann::json& value)
{
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void replyRawJson(httplib::Response& response, int status, const std::string& body)
{
    response.status = status;
    response.set_content(body, jsonType);
}

void replyJson(httplib::Response& response, int status, const nlohmann::json& body)
{
    replyRawJson(response, status, dumpJson(body));
}

void replyOk(httplib::Response& response)
{
    replyJson(response, 200, { { "ok", true } });
}

void replyError(httplib::Response& response, int status, const std::string& message)
{
    replyJson(response, status, { { "error", message } });
}

nlohmann::json parseJson(std::string_view text)
{
    return parseLimited<nlohmann::json>(text);
}

nlohmann::json parseJsonObject(const httplib::Request& request, std::size_t maxBytes, const char* invalidText)
{
    return parseObjectBody<nlohmann::json>(request, maxBytes, invalidText);
}

nlohmann::ordered_json parseOrderedJsonObject(const httplib::Request& request, std::size_t maxBytes,
                                              const char* invalidText)
{
    return parseObjectBody<nlohmann::ordered_json>(request, maxBytes, invalidText);
}

std::string stringMember(const nlohmann::json& object, const char* key)
{
    const auto found = object.find(key);
    if (found == object.end() || found->is_null())
        return {};
    if (!found->is_string())
        throw HttpError(400, texts::badRequest);
    return found->get<std::string>();
}

bool boolMember(const nlohmann::json& object, const char* key)
{
    const auto found = object.find(key);
    if (found == object.end() || found->is_null())
        return false;
    if (!found->is_boolean())
        throw HttpError(400, texts::badRequest);
    return found->get<bool>();
}

std::optional<std::string> headerValue(const httplib::Request& request, const char* name)
{
    const auto [first, end] = request.headers.equal_range(name);
    if (first == end)
        return std::nullopt;
    return first->second;
}

std::optional<std::string> bearerToken(const httplib::Request& request)
{
    static const std::string scheme = "Bearer ";
    const std::optional<std::string> value = headerValue(request, "Authorization");
    if (!value || value->compare(0, scheme.size(), scheme) != 0)
        return std::nullopt;
    return value->substr(scheme.size());
}

} // namespace zd::server
