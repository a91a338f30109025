#include "Http.h"

#include "HttpError.h"
#include "Texts.h"

namespace zd::server {

namespace {

constexpr const char* jsonType = "application/json; charset=utf-8";

// The deepest nesting of objects and arrays in the text, counted over its brackets outside
// strings in one pass. For JSON this is the depth the parser would build; for text that is not
// JSON the parser stops at its first fault, before it has opened more containers than counted
// here. A callback on the parser cannot do this job: with one, nlohmann's DOM builder scans the
// parent container after every closed object, which makes an array of many objects quadratic.
bool nestsDeeperThan(std::string_view text, int limit)
{
    int depth = 0;
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '{' || c == '[') {
            if (++depth > limit)
                return true;
        } else if (c == '}' || c == ']') {
            --depth;
        }
    }
    return false;
}

} // namespace

nlohmann::json parseJson(std::string_view text)
{
    if (nestsDeeperThan(text, maxJsonDepth))
        return nlohmann::json(nlohmann::json::value_t::discarded);
    return nlohmann::json::parse(text, nullptr, false);
}

nlohmann::json parseJsonObject(const httplib::Request& request, std::size_t maxBytes, const char* invalidText)
{
    if (request.body.size() > maxBytes)
        throw HttpError(413, texts::tooLargeRequest);
    nlohmann::json body = parseJson(request.body);
    if (!body.is_object())
        throw HttpError(400, invalidText ? invalidText : texts::badRequest);
    return body;
}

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
