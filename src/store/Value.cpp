#include "store/Value.h"

#include <QTimeZone>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace zd {

QString decimalToText(const Decimal& value)
{
    if (value.is_zero())
        return QStringLiteral("0");
    std::string text = value.str(0, std::ios_base::fixed);
    if (text.find('.') != std::string::npos) {
        while (!text.empty() && text.back() == '0')
            text.pop_back();
        if (!text.empty() && text.back() == '.')
            text.pop_back();
    }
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
