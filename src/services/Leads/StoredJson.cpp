#include "services/Leads/StoredJson.h"

#include <string>

namespace zd::StoredJson {

QString write(const nlohmann::ordered_json& document)
{
    const std::string compact = document.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    // Outside strings the compact form has no "/", so every one of them belongs to a string.
    std::string escaped;
    escaped.reserve(compact.size() + compact.size() / 8);
    for (const char c : compact) {
        if (c == '/')
            escaped += '\\';
        escaped += c;
    }
    return QString::fromStdString(escaped);
}

} // namespace zd::StoredJson
