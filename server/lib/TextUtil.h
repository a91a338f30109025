#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zd::server {

// The text without ASCII white space and line breaks at both ends.
inline std::string trimWhitespace(std::string_view text)
{
    constexpr std::string_view space = " \t\r\n\f\v";
    const auto first = text.find_first_not_of(space);
    if (first == std::string_view::npos)
        return {};
    return std::string(text.substr(first, text.find_last_not_of(space) - first + 1));
}

// Characters as a person counts them, approximated by Unicode code points.
inline std::size_t codePointCount(std::string_view utf8)
{
    std::size_t count = 0;
    for (unsigned char c : utf8) {
        if ((c & 0xC0) != 0x80)
            ++count;
    }
    return count;
}

} // namespace zd::server
