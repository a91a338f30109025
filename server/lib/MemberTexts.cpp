#include "MemberTexts.h"

#include "HttpError.h"
#include "TextUtil.h"
#include "Texts.h"

#include <algorithm>

namespace zd::server {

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
    const bool hasControl = std::any_of(trimmed.begin(), trimmed.end(),
                                        [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
    if (hasControl)
        throw HttpError(400, texts::nameHasControl);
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
