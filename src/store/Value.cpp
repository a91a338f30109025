#include "store/Value.h"

#include <QTimeZone>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>

namespace zd {

QString decimalToText(const Decimal& value)
{
    if (value.is_zero())
        return QStringLiteral("0");
    // The fixed notation stops after 64 fraction digits, cutting the digits of a tiny amount; the
    // scientific one keeps every digit, and the point is placed here.
    const std::string scientific = value.str(0, std::ios_base::scientific);
    const bool negative = scientific.front() == '-';
    const auto exponentAt = scientific.find('e');
    std::string digits;
    for (size_t i = negative ? 1 : 0; i < exponentAt; ++i) {
        if (scientific[i] != '.')
            digits.push_back(scientific[i]);
    }
    const long exponent = std::stol(scientific.substr(exponentAt + 1));
    std::string whole;
    std::string fraction;
    if (exponent < 0) {
        whole = "0";
        fraction = std::string(static_cast<size_t>(-exponent - 1), '0') + digits;
    } else {
        const auto wholeDigits = static_cast<size_t>(exponent) + 1;
        if (digits.size() < wholeDigits)
            digits.append(wholeDigits - digits.size(), '0');
        whole = digits.substr(0, wholeDigits);
        fraction = digits.substr(wholeDigits);
    }
    while (!fraction.empty() && fraction.back() == '0')
        fraction.pop_back();
    std::string text = negative ? "-" : "";
    text += whole;
    if (!fraction.empty())
        text += "." + fraction;
    return QString::fromStdString(text);
}

std::optional<Decimal> decimalFromText(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    bool sawDigit = false;
    for (int i = 0; i < trimmed.size(); ++i) {
        const QChar c = trimmed.at(i);
        if (c.isDigit()) {
            sawDigit = true;
            continue;
        }
        const bool sign = (c == u'-' || c == u'+') && (i == 0 || trimmed.at(i - 1).toLower() == u'e');
        if (!sign && c != u'.' && c.toLower() != u'e')
            return std::nullopt;
    }
    if (!sawDigit)
        return std::nullopt;
    try {
        return Decimal(trimmed.toStdString());
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

Timestamp Timestamp::now()
{
    using namespace std::chrono;
    const auto since = system_clock::now().time_since_epoch();
    return Timestamp { duration_cast<duration<double, std::milli>>(since).count() };
}

Timestamp Timestamp::fromDateTime(const QDateTime& dateTime)
{
    return Timestamp { static_cast<double>(dateTime.toMSecsSinceEpoch()) };
}

QDateTime Timestamp::toDateTime() const
{
    // A time from another device may be no number or lie beyond any calendar: it is shown at the
    // nearest end of the range dates can take (±100,000,000 days around 1970), never converted
    // to an integer it does not fit.
    constexpr double farthest = 8.64e15;
    const double ms = std::isnan(msSince1970) ? 0.0 : std::clamp(std::floor(msSince1970), -farthest, farthest);
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(ms), QTimeZone::systemTimeZone());
}

QString uuidText(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

} // namespace zd
