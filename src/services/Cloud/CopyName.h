#pragma once

#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

namespace zd::CopyName {

// The server's name of one stored copy of a workspace: the copy's number, "-", and 32 lower-case
// hex digits (docs/SERVER.md). A name is proof of a line only as the server wrote it: whatever
// else stands where one should (nothing, null, "", another JSON type, another shape, the name of
// a copy of another number) may have been written by a gateway that turns a missing name into an
// empty one, an earlier server or an earlier build, and names no copy. Every name the sync
// compares enters through here, so that none of these can ever equal another.
std::optional<QString> of(qint64 version, const QString& text);
// The same for a JSON member; none for one that is absent, null or no text.
std::optional<QString> of(qint64 version, const nlohmann::json* member);

} // namespace zd::CopyName
