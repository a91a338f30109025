/*
 * Turns JSON into checked values and values back into JSON, and words the errors when a document
 * does not fit. A reader holds one object and its place in the document; its getters fetch a
 * member and hand it, with its path, to a type check that returns the value or throws a
 * DecodingError naming that path. Required getters refuse an absent or null member, while optional
 * ones give no value for it. The free functions at the end write times and text, and decide which
 * id texts count as UUIDs.
 */
#include "services/Cloud/WireFormat.h"

#include <QStringList>

#include <cmath>
#include <limits>

namespace zd::wire {

namespace {

// 2^53: below it every whole number is exactly a double and an int64 alike.
constexpr double exactIntegerLimit = 9007199254740992.0;
// 2^63, the first double outside the range of a 64-bit signed integer.
constexpr double int64Limit = 9223372036854775808.0;

bool isHex(QChar c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

} // namespace

QString Path::text() const
{
    QStringList parts;
    // Walks from the innermost step out to the root, hence the prepending. The root has neither
    // key nor parent and adds nothing. Element 2 of "tasks" with member "id" gives "tasks[2].id":
    // the dot goes only before names.
    for (const Path* p = this; p; p = p->parent) {
        if (p->key)
            parts.prepend(QString::fromUtf8(p->key));
        else if (p->parent)
            parts.prepend(QStringLiteral("[%1]").arg(p->index));
    }
    QString out;
    for (const QString& part : parts) {
        if (!out.isEmpty() && !part.startsWith(u'['))
            out += u'.';
        out += part;
    }
    return out.isEmpty() ? QStringLiteral("документ") : out;
}

void failMissing(const Path& path)
{
    throw DecodingError(QStringLiteral("Не удалось прочитать данные: нет значения «%1»").arg(path.text()));
}

void failMistyped(const Path& path)
{
    throw DecodingError(QStringLiteral("Не удалось прочитать данные: у значения «%1» неверный тип").arg(path.text()));
}

void failUnreadable()
{
    throw DecodingError(QStringLiteral("Не удалось прочитать данные: неверный формат"));
}

nlohmann::json parse(const QByteArray& bytes)
{
    nlohmann::json document = nlohmann::json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
    if (document.is_discarded())
        throw DecodingError(QStringLiteral("Не удалось прочитать данные: это не JSON"));
    return document;
}

// Null is tested first so that it is reported as a missing value, not a mistyped one. The reader
// keeps a reference to the object, and its path still points at the parent paths, so the document
// and those paths must outlive it.
ObjectReader::ObjectReader(const nlohmann::json& value, const Path& path)
    : object_(value)
    , path_(path)
{
    if (value.is_null())
        failMissing(path);
    if (!value.is_object())
        failMistyped(path);
}

const nlohmann::json* ObjectReader::optional(const char* key) const
{
    const auto found = object_.find(key);
    if (found == object_.end() || found->is_null())
        return nullptr;
    // Points into the document itself, so it is good only while the document lives unchanged.
    return &*found;
}

const nlohmann::json& ObjectReader::required(const char* key, const Path& at) const
{
    const nlohmann::json* value = optional(key);
    if (!value)
        failMissing(at);
    return *value;
}

namespace {

QString textOf(const nlohmann::json& value, const Path& at)
{
    if (!value.is_string())
        failMistyped(at);
    return QString::fromStdString(value.get_ref<const std::string&>());
}

// A number without a fraction that fits 64 bits; 3.0 counts, as JSON does not tell 3.0 from 3.
qint64 integerOf(const nlohmann::json& value, const Path& at)
{
    // The library's is_number_integer() is true for unsigned numbers too, so they are ruled out
    // here and get their own range check below.
    if (value.is_number_integer() && !value.is_number_unsigned())
        return value.get<std::int64_t>();
    if (value.is_number_unsigned()) {
        const auto number = value.get<std::uint64_t>();
        // 9223372036854775808 is one past the largest signed value and is refused; the cast would
        // turn it negative.
        if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            failMistyped(at);
        return static_cast<qint64>(number);
    }
    if (value.is_number_float()) {
        const double number = value.get<double>();
        // The lower bound is included because -2^63 fits, the upper one is not because 2^63 does
        // not. 3.5 fails the trunc test. The range must be tested before the cast, which is
        // undefined for a double that does not fit.
        if (std::trunc(number) == number && number >= -int64Limit && number < int64Limit)
            return static_cast<qint64>(number);
    }
    // Does not return, which is why the function needs no value here.
    failMistyped(at);
}

bool flagOf(const nlohmann::json& value, const Path& at)
{
    if (!value.is_boolean())
        failMistyped(at);
    return value.get<bool>();
}

double timestampOf(const nlohmann::json& value, const Path& at)
{
    if (!value.is_number())
        failMistyped(at);
    return value.get<double>();
}

} // namespace

QString ObjectReader::text(const char* key) const
{
    const Path at = path_.member(key);
    return textOf(required(key, at), at);
}

std::optional<QString> ObjectReader::optionalText(const char* key) const
{
    const nlohmann::json* value = optional(key);
    // Only absence or null gives no value; a member that is present with the wrong type still
    // throws.
    if (!value)
        return std::nullopt;
    return textOf(*value, path_.member(key));
}

qint64 ObjectReader::integer(const char* key) const
{
    const Path at = path_.member(key);
    return integerOf(required(key, at), at);
}

std::optional<qint64> ObjectReader::optionalInteger(const char* key) const
{
    const nlohmann::json* value = optional(key);
    if (!value)
        return std::nullopt;
    return integerOf(*value, path_.member(key));
}

bool ObjectReader::flag(const char* key) const
{
    const Path at = path_.member(key);
    return flagOf(required(key, at), at);
}

double ObjectReader::timestamp(const char* key) const
{
    const Path at = path_.member(key);
    return timestampOf(required(key, at), at);
}

std::optional<double> ObjectReader::optionalTimestamp(const char* key) const
{
    const nlohmann::json* value = optional(key);
    if (!value)
        return std::nullopt;
    return timestampOf(*value, path_.member(key));
}

nlohmann::json timestamp(double milliseconds)
{
    // JSON has no form for NaN or infinity, and the library would write null in their place, which
    // a required getter refuses when read back.
    if (!std::isfinite(milliseconds))
        throw EncodingError(QStringLiteral("Не удалось записать данные: время не является числом"));
    // -0.0 lands here as 0 too, so equal times always give equal text.
    if (std::trunc(milliseconds) == milliseconds && std::abs(milliseconds) < exactIntegerLimit)
        return static_cast<std::int64_t>(milliseconds);
    // Reached by a fraction such as 1500.25 and by whole numbers from 2^53 up; 1500.0 has already
    // left as 1500.
    return milliseconds;
}

nlohmann::json text(const QString& value)
{
    return value.toStdString();
}

std::optional<QUuid> parseUuid(const QString& text)
{
    if (text.size() != 36)
        return std::nullopt;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // The groups are 8, 4, 4, 4 and 12 digits long, which puts the hyphens at 8, 13, 18 and
        // 23.
        const bool hyphenPlace = i == 8 || i == 13 || i == 18 || i == 23;
        if (hyphenPlace ? text[i] != u'-' : !isHex(text[i]))
            return std::nullopt;
    }
    return QUuid::fromString(text);
}

QUuid uuidOrNew(const QString& text)
{
    if (const auto parsed = parseUuid(text))
        return *parsed;
    // The new id is not derived from the text, so reading the same bad text twice gives two
    // different ids.
    return QUuid::createUuid();
}

} // namespace zd::wire
