#include "platform/PendingNotifications.h"

#include <QHash>

#include <nlohmann/json.hpp>

#include <cmath>

namespace zd::PendingNotifications {

namespace {

// The file is a list of flat objects; anything nested deeper is not ours.
constexpr int deepestLevel = 8;

struct TooDeep { };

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
    if (!identifier || !title || !body || !fireTime)
        return std::nullopt;
    return NotificationRequest { *identifier, *title, *body, *fireTime };
}

nlohmann::json parse(const QByteArray& bytes)
{
    const auto limitDepth = [](int depth, nlohmann::json::parse_event_t, nlohmann::json&) {
        if (depth > deepestLevel)
            throw TooDeep {};
        return true;
    };
    return nlohmann::json::parse(bytes.constBegin(), bytes.constEnd(), limitDepth);
}

} // namespace

std::vector<NotificationRequest> read(const QByteArray& bytes)
{
    nlohmann::json document;
    try {
        document = parse(bytes);
    } catch (const nlohmann::json::exception&) {
        return {};
    } catch (const TooDeep&) {
        return {};
    }
    if (!document.is_array())
        return {};
    std::vector<NotificationRequest> requests;
    QHash<QString, size_t> positions;
    for (const nlohmann::json& value : document) {
        std::optional<NotificationRequest> request = entry(value);
        if (!request)
            continue;
        if (const auto found = positions.constFind(request->identifier); found != positions.cend()) {
            requests[*found] = std::move(*request);
            continue;
        }
        positions.insert(request->identifier, requests.size());
        requests.push_back(std::move(*request));
    }
    return requests;
}

QByteArray write(const std::vector<NotificationRequest>& requests)
{
    nlohmann::json document = nlohmann::json::array();
    for (const NotificationRequest& request : requests) {
        document.push_back({
            { "identifier", request.identifier.toStdString() },
            { "title", request.title.toStdString() },
            { "body", request.body.toStdString() },
            { "fireTime", request.fireTime },
        });
    }
    // Texts with broken UTF-16 (a lone surrogate from another device) are written with the
    // replacement character rather than refused.
    return QByteArray::fromStdString(document.dump(1, ' ', false, nlohmann::json::error_handler_t::replace));
}

} // namespace zd::PendingNotifications
