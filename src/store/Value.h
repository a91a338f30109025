#pragma once

#include <QString>
#include <QUuid>
#include <QDateTime>

#include <boost/multiprecision/cpp_dec_float.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <variant>

namespace zd {

// Money and rates: a base-10 number with at least 38 significant digits, never a binary float.
using Decimal = boost::multiprecision::number<boost::multiprecision::cpp_dec_float<38>>;

// Exact text of a decimal without trailing zeros ("118.9881", "-50", "0").
QString decimalToText(const Decimal& value);
// Parses text written by decimalToText (or any plain decimal literal); nullopt when it is not a number.
std::optional<Decimal> decimalFromText(const QString& text);

// A point in time as milliseconds since 1970 in a double, so that fractions of a millisecond
// survive the store and the wire unchanged (QDateTime stops at whole milliseconds).
struct Timestamp {
    double msSince1970 = 0;

    static Timestamp now();
    static Timestamp fromDateTime(const QDateTime& dateTime);
    QDateTime toDateTime() const;
    double secondsSince1970() const { return msSince1970 / 1000.0; }

    friend bool operator==(const Timestamp&, const Timestamp&) = default;
    friend auto operator<=>(const Timestamp&, const Timestamp&) = default;
};

class Record;

// One field value as the store keeps it. An absent optional is std::monostate.
// Decimals live behind a shared pointer so that a value stays small.
using Value = std::variant<std::monostate, bool, std::int64_t, double, QString, QUuid, Timestamp,
                           std::shared_ptr<const Decimal>, std::weak_ptr<Record>>;

// Upper-case UUID text with hyphens and without braces, as records name each other.
QString uuidText(const QUuid& id);

} // namespace zd
