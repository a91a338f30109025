#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace zd::server {

// How long a text a member writes may be, in characters (code points). Every text ends up in
// replies that other members load again and again (a feed, a chat polled every few seconds), so
// one member must not be able to make them huge. The refusal texts in Texts.h name these numbers.
namespace textLimits {
inline constexpr std::size_t name = 100;          // display name
inline constexpr std::size_t title = 200;         // beat and sale titles
inline constexpr std::size_t body = 4000;         // posts, messages, report reasons, sale evidence, profile values
inline constexpr std::size_t link = 2048;
inline constexpr std::size_t profileFields = 30;
} // namespace textLimits

// HttpError 400 with `refusal` when the text has more than `maxCharacters` characters.
void requireAtMost(const std::string& text, std::size_t maxCharacters, const char* refusal);

// Whether the bytes are well-formed UTF-8.
bool isValidUtf8(std::string_view text);

// A display name as the account keeps it: trimmed, at most textLimits::name characters, no
// control characters, line separators or bidirectional controls (a NUL, a line break or a
// right-to-left override has no place in a one-line name), and not only characters nobody sees
// (zero-width spaces, no-break spaces, fillers). HttpError 400 otherwise.
std::string requireDisplayName(const std::string& name);

// A profile as the account keeps it: an object of at most textLimits::profileFields texts, each
// at most textLimits::body characters. HttpError 400 otherwise.
nlohmann::json requireProfile(const nlohmann::json& profile);

} // namespace zd::server
