#pragma once

#include <QString>

#include <nlohmann/json.hpp>

namespace zd::StoredJson {

// The text of a JSON document kept inside a record field (a contact's channel list, a lead's
// evidence): compact, members in the order given, every "/" written "\/". Never fails: text that
// is not valid UTF-8 is written with replacement characters.
QString write(const nlohmann::ordered_json& document);

} // namespace zd::StoredJson
