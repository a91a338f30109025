#pragma once

// Reading and writing the records that travel to the server: strict about what a member must be,
// silent about members nobody reads, exact with timestamps.

#include "base/Error.h"

#include <QByteArray>
#include <QString>
#include <QUuid>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <concepts>
#include <cstddef>
#include <optional>
#include <vector>

namespace zd {

// A value that cannot be written as JSON (a time that is not a finite number).
class EncodingError : public Error {
public:
    using Error::Error;
};

// A document or a successful reply that is not what it must be.
class DecodingError : public Error {
public:
    using Error::Error;
};

namespace wire {

// Where a value sits in a document, for the error text. Lives on the stack of the reader that
// walks the document; the text is only put together when something is wrong.
struct Path {
    const Path* parent = nullptr;
    const char* key = nullptr;   // a member's name; null for a list element
    std::size_t index = 0;

    Path member(const char* name) const { return { this, name, 0 }; }
    Path element(std::size_t position) const { return { this, nullptr, position }; }
    QString text() const;
};

// Both throw DecodingError naming the member.
[[noreturn]] void failMissing(const Path& path);
[[noreturn]] void failMistyped(const Path& path);
// Throws DecodingError for a document that a reader refused without saying where.
[[noreturn]] void failUnreadable();

// Parses bytes that must be JSON; throws DecodingError when they are not.
nlohmann::json parse(const QByteArray& bytes);

// One JSON object read by the rules of the wire: a required member must be present, not null and
// of its type; an optional member that is absent or null has no value, and otherwise must be of
// its type too. Members that are not asked for are ignored.
class ObjectReader {
public:
    // Throws DecodingError unless the value is an object.
    ObjectReader(const nlohmann::json& value, const Path& path);

    QString text(const char* key) const;
    std::optional<QString> optionalText(const char* key) const;
    qint64 integer(const char* key) const;
    std::optional<qint64> optionalInteger(const char* key) const;
    bool flag(const char* key) const;
    // Milliseconds since 1970, any JSON number, as a double.
    double timestamp(const char* key) const;
    std::optional<double> optionalTimestamp(const char* key) const;

    // A required list; `read(element, path)` turns each element into T.
    template <class T, class Read>
    std::vector<T> list(const char* key, Read&& read) const
    {
        const Path at = path_.member(key);
        return readList<T>(required(key, at), at, read);
    }
    template <class T, class Read>
    std::optional<std::vector<T>> optionalList(const char* key, Read&& read) const
    {
        const Path at = path_.member(key);
        const nlohmann::json* value = optional(key);
        if (!value)
            return std::nullopt;
        return readList<T>(*value, at, read);
    }

    // A required member read by its own reader: `read(member, path)` gives the T.
    template <class T, class Read>
    T record(const char* key, Read&& read) const
    {
        const Path at = path_.member(key);
        return read(required(key, at), at);
    }

    // The member itself, null when absent or null; for members read by their own reader.
    const nlohmann::json* optional(const char* key) const;
    const Path& path() const { return path_; }

private:
    const nlohmann::json& required(const char* key, const Path& at) const;

    template <class T, class Read>
    static std::vector<T> readList(const nlohmann::json& value, const Path& at, Read& read)
    {
        if (!value.is_array())
            failMistyped(at);
        std::vector<T> out;
        out.reserve(value.size());
        for (std::size_t i = 0; i < value.size(); ++i)
            out.push_back(read(value[i], at.element(i)));
        return out;
    }

    const nlohmann::json& object_;
    Path path_;
};

// A successful reply's body as T: T::fromReplyBody(bytes) when T reads the bytes itself, else the
// JSON document read by T's from_json. Throws DecodingError with a text for the user: the JSON
// library's own texts never reach a screen.
template <class T>
T decode(const QByteArray& bytes)
{
    if constexpr (requires { { T::fromReplyBody(bytes) } -> std::same_as<T>; }) {
        return T::fromReplyBody(bytes);
    } else {
        const nlohmann::json document = parse(bytes);
        try {
            return document.get<T>();
        } catch (const nlohmann::json::exception&) {
            failUnreadable();
        }
    }
}

// Milliseconds since 1970 as a JSON number. A whole number of milliseconds is written without a
// fraction (as other clients write it); anything else in the shortest text that reads back to
// the same double. Throws EncodingError for infinities and NaN.
nlohmann::json timestamp(double milliseconds);
nlohmann::json text(const QString& value);

// The 36-character RFC 4122 form in either letter case, nothing else (no braces); none otherwise.
std::optional<QUuid> parseUuid(const QString& text);
// The parsed id, or a new random one when the text is no UUID.
QUuid uuidOrNew(const QString& text);

// Orders records by their id text in ascending order, keeping the order of equal ids. The ids are
// UUID text written by this system, so UTF-16 order is code-point order.
template <class T>
void sortById(std::vector<T>& records)
{
    std::stable_sort(records.begin(), records.end(), [](const T& a, const T& b) { return a.id < b.id; });
}

} // namespace wire

} // namespace zd
