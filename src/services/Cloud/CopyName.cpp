/*
 * Lets a text through unchanged if it has the form of a copy name for the given version, and
 * otherwise gives none.
 */
#include "services/Cloud/CopyName.h"

#include <algorithm>

namespace zd::CopyName {

namespace {

// The first 32 hex digits of a SHA-256, as the server writes them.
constexpr qsizetype digestDigits = 32;

bool isLowerHex(QChar c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f');
}

} // namespace

std::optional<QString> of(qint64 version, const QString& text)
{
    const QString number = QString::number(version) + u'-';
    // For version 7 the text must be "7-" plus 32 digits, 34 characters in all. The dash in the
    // prefix keeps version 7 from matching a name that begins with "70-".
    if (version < 0 || text.size() != number.size() + digestDigits || !text.startsWith(number))
        return std::nullopt;
    const QStringView digits = QStringView(text).mid(number.size());
    if (!std::all_of(digits.begin(), digits.end(), isLowerHex))
        return std::nullopt;
    return text;
}

std::optional<QString> of(qint64 version, const nlohmann::json* member)
{
    if (!member || !member->is_string())
        return std::nullopt;
    return of(version, QString::fromStdString(member->get_ref<const std::string&>()));
}

} // namespace zd::CopyName
