/*
 * Turns the pending and delivered lists into JSON bytes and back. Reading is lenient and works
 * from the outside in: a document that cannot be parsed or nests too deep gives two empty lists, a
 * missing list is empty, and a malformed entry is skipped while its neighbours are kept. Writing
 * produces an object with one array per list, under the same keys that reading looks up.
 */
#include "platform/PendingNotifications.h"

#include <QHash>

#include <nlohmann/json.hpp>

#include <cmath>

namespace zd::PendingNotifications {

namespace {

// The file holds lists of flat objects; anything nested deeper is not ours.
constexpr int deepestLevel = 8;

// Thrown out of the parser's callback to abandon the parse; it is no nlohmann exception, so read()
// catches it separately.
struct TooDeep { };

// None for a missing key or another type, which keeps those apart from an empty string, a valid
// value.
std::optional<QString> text(const nlohmann::json& object, const char* key)
{
    const auto found = object.find(key);
    if (found == object.end() || !found->is_string())
        return std::nullopt;
    return QString::fromStdString(found->get<std::string>());
}

std::optional<double> finiteNumber(const nlohmann::json& object, const char* key)
{
    const auto found = object.find(key);
    if (found == object.end() || !found->is_number())
        return std::nullopt;
    const double value = found->get<double>();
    // Times get compared and subtracted by the caller, so only finite ones pass.
    if (!std::isfinite(value))
        return std::nullopt;
    return value;
}

std::optional<NotificationRequest> entry(const nlohmann::json& value)
{
    if (!value.is_object())
        return std::nullopt;
    const auto identifier = text(value, "identifier");
    const auto title = text(value, "title");
    const auto body = text(value, "body");
    const auto fireTime = finiteNumber(value, "fireTime");
    // All four fields are required; other keys in the object are ignored.
    if (!identifier || !title || !body || !fireTime)
        return std::nullopt;
    return NotificationRequest { *identifier, *title, *body, *fireTime };
}

nlohmann::json parse(const QByteArray& bytes)
{
    // Runs while the tree is being built, so the parse ends at the first node too deep. The outer
    // object is at depth 0, a list at 1, a request at 2 and its fields at 3. Returning false would
    // silently drop the value instead.
    const auto limitDepth = [](int depth, nlohmann::json::parse_event_t, nlohmann::json&) {
        if (depth > deepestLevel)
            throw TooDeep {};
        return true;
    };
    return nlohmann::json::parse(bytes.constBegin(), bytes.constEnd(), limitDepth);
}

std::vector<NotificationRequest> readList(const nlohmann::json& list)
{
    std::vector<NotificationRequest> out;
    if (!list.is_array())
        return out;
    // Maps each identifier to its index in `out`, so identifiers stay unique in the result.
    QHash<QString, size_t> positions;
    for (const nlohmann::json& value : list) {
        std::optional<NotificationRequest> request = entry(value);
        if (!request)
            continue;
        // The later duplicate wins but keeps the earlier one's place: entries a, b, a give two
        // requests, the second a followed by b.
        if (const auto found = positions.constFind(request->identifier); found != positions.cend()) {
            out[*found] = std::move(*request);
            continue;
        }
        positions.insert(request->identifier, out.size());
        out.push_back(std::move(*request));
    }
    return out;
}

const nlohmann::json& member(const nlohmann::json& object, const char* key)
{
    // Static because a reference to it is returned. Being null and no array, it makes readList()
    // give an empty list.
    static const nlohmann::json none;
    const auto found = object.find(key);
    return found == object.end() ? none : *found;
}

nlohmann::json writeList(const std::vector<NotificationRequest>& requests)
{
    // Starts as an array explicitly, so an empty list is written as an array and not as null.
    nlohmann::json out = nlohmann::json::array();
    for (const NotificationRequest& request : requests) {
        // Four pairs that each begin with a string are taken by the library as one object, not as
        // an array of arrays.
        out.push_back({
            { "identifier", request.identifier.toStdString() },
            { "title", request.title.toStdString() },
            { "body", request.body.toStdString() },
            { "fireTime", request.fireTime },
        });
    }
    return out;
}

} // namespace

NotificationFile read(const QByteArray& bytes)
{
    nlohmann::json document;
    try {
        document = parse(bytes);
    } catch (const nlohmann::json::exception&) {
        return {};
    } catch (const TooDeep&) {
        return {};
    }
    // A bare array is accepted too, as the pending list with nothing delivered.
    if (document.is_array())
        return { readList(document), {} };
    if (!document.is_object())
        return {};
    return { readList(member(document, "pending")), readList(member(document, "delivered")) };
}

QByteArray write(const NotificationFile& file)
{
    const nlohmann::json document = { { "pending", writeList(file.pending) }, { "delivered", writeList(file.delivered) } };
    // Texts with broken UTF-16 (a lone surrogate from another device) are written with the
    // replacement character rather than refused.
    return QByteArray::fromStdString(document.dump(1, ' ', false, nlohmann::json::error_handler_t::replace));
}

} // namespace zd::PendingNotifications
