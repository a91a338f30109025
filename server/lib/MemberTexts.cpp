#include "MemberTexts.h"

#include "HttpError.h"
#include "TextUtil.h"
#include "Texts.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>

namespace zd::server {

namespace {

// The code points of UTF-8 text; nullopt when the text is not UTF-8 (stray continuation bytes,
// overlong forms, surrogates, a sequence cut short).
std::optional<std::u32string> codePoints(std::string_view text)
{
    std::u32string out;
    out.reserve(text.size());
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    for (int32_t i = 0; i < length;) {
        UChar32 c = 0;
        U8_NEXT(bytes, i, length, c);
        if (c < 0)
            return std::nullopt;
        out.push_back(static_cast<char32_t>(c));
    }
    return out;
}

// Characters that break a one-line name or change how the text around it reads: controls (C0,
// DEL, C1 with NEL), the line and paragraph separators, and the bidirectional embeddings,
// overrides and isolates that can make a name show as someone else's.
bool breaksTheLine(char32_t c)
{
    return c < 0x20 || (c >= 0x7f && c <= 0x9f) || c == 0x2028 || c == 0x2029 || (c >= 0x202a && c <= 0x202e)
        || (c >= 0x2066 && c <= 0x2069);
}

// Characters a reader does not see: white space of every kind, format characters (zero-width
// spaces and joiners, the byte order mark) and the other default-ignorable fillers (Hangul
// filler), and the blank Braille pattern.
bool showsNothing(char32_t c)
{
    const auto code = static_cast<UChar32>(c);
    return u_isUWhiteSpace(code) || u_charType(code) == U_FORMAT_CHAR
        || u_hasBinaryProperty(code, UCHAR_DEFAULT_IGNORABLE_CODE_POINT) || c == 0x2800;
}

} // namespace

bool isValidUtf8(std::string_view text)
{
    return codePoints(text).has_value();
}

void requireAtMost(const std::string& text, std::size_t maxCharacters, const char* refusal)
{
    // A text of no more bytes than characters allowed cannot have too many characters.
    if (text.size() > maxCharacters && codePointCount(text) > maxCharacters)
        throw HttpError(400, refusal);
}

std::string requireDisplayName(const std::string& name)
{
    std::string trimmed = trimWhitespace(name);
    if (trimmed.empty())
        throw HttpError(400, texts::nameRequired);
    requireAtMost(trimmed, textLimits::name, texts::nameTooLong);
    // Bodies are read as JSON, whose strings are UTF-8; a name from elsewhere that is not counts
    // as one with control bytes.
    const auto characters = codePoints(trimmed);
    if (!characters || std::any_of(characters->begin(), characters->end(), breaksTheLine))
        throw HttpError(400, texts::nameHasControl);
    if (std::all_of(characters->begin(), characters->end(), showsNothing))
        throw HttpError(400, texts::nameRequired);
    return trimmed;
}

nlohmann::json requireProfile(const nlohmann::json& profile)
{
    if (!profile.is_object() || profile.size() > textLimits::profileFields)
        throw HttpError(400, texts::invalidProfile);
    for (const auto& [key, value] : profile.items()) {
        if (!value.is_string() || key.size() > textLimits::name)
            throw HttpError(400, texts::invalidProfile);
        requireAtMost(value.get_ref<const std::string&>(), textLimits::body, texts::profileValueTooLong);
    }
    return profile;
}

} // namespace zd::server
