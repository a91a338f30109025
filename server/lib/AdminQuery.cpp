/*
 * Turns the administration's raw query parameters and request paths into checked values. Query
 * parameters arrive decoded and are refused with a 400 when malformed, while paths are split first
 * and decoded afterwards, and a path of the wrong shape gives an empty result that the caller
 * answers.
 */
#include "AdminQuery.h"

#include "HttpError.h"
#include "Texts.h"

#include <charconv>
#include <optional>
#include <string_view>
#include <vector>

namespace zd::server {

namespace {

// Null means absent, which differs from present but empty. The pointer refers into params and
// lives no longer than it does.
const std::string* parameter(const httplib::Params& params, const char* name)
{
    const auto found = params.find(name);
    return found == params.end() ? nullptr : &found->second;
}

// A bare "inactive=" is refused, since an empty value is neither "0" nor "1".
bool readInactive(const std::string* value)
{
    if (!value || *value == "0")
        return false;
    if (*value == "1")
        return true;
    throw HttpError(400, texts::adminInvalidInactive);
}

long long readOffset(const std::string* value)
{
    if (!value)
        return 0;
    long long offset = 0;
    const char* begin = value->data();
    const char* end = begin + value->size();
    // from_chars alone would take a sign; only plain digits are a whole number here.
    const bool digits = !value->empty() && value->find_first_not_of("0123456789") == std::string::npos;
    // Digits too many for a long long give an error code here, so 9223372036854775808 is a 400
    // rather than a wrapped number; "007" reads as 7.
    const auto [stop, error] = std::from_chars(begin, end, offset);
    if (!digits || error != std::errc {} || stop != end)
        throw HttpError(400, texts::adminInvalidOffset);
    return offset;
}

// "/admin/users/ab" gives "admin", "users", "ab", and a trailing "/" adds an empty last part. The
// views point into the caller's text. A path that does not start with "/" gives none.
std::vector<std::string_view> segments(std::string_view path)
{
    std::vector<std::string_view> out;
    while (!path.empty()) {
        if (path.front() != '/')
            return {};
        path.remove_prefix(1);
        const auto next = path.find('/');
        out.push_back(path.substr(0, next));
        path = next == std::string_view::npos ? std::string_view() : path.substr(next);
    }
    return out;
}

} // namespace

AdminUsersQuery readAdminUsersQuery(const httplib::Params& params)
{
    AdminUsersQuery query;
    if (const std::string* text = parameter(params, "q"))
        query.text = *text;
    query.inactiveOnly = readInactive(parameter(params, "inactive"));
    query.offset = readOffset(parameter(params, "offset"));
    return query;
}

std::optional<std::string> adminAccountId(const std::string& target, const char* suffix)
{
    const std::string_view path = std::string_view(target).substr(0, target.find('?'));
    const auto parts = segments(path);
    // The part count is exact, so a "/workspace" target does not pass for a plain account path,
    // nor the other way round.
    const std::size_t expected = suffix ? 4 : 3;
    if (parts.size() != expected || parts[0] != "admin" || parts[1] != "users" || parts[2].empty())
        return std::nullopt;
    if (suffix && parts[3] != suffix)
        return std::nullopt;
    // Decoding comes after the split, so "a%2Fb" stays one part and becomes the id "a/b"; false
    // keeps "+" as a plus sign.
    return httplib::detail::decode_url(std::string(parts[2]), false);
}

} // namespace zd::server
