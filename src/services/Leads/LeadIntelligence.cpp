#include "services/Leads/LeadIntelligence.h"

#include "services/Leads/KnownHosts.h"

#include <QUrl>

#include <algorithm>

namespace zd::LeadIntelligence {

const QStringList artistTerms {
    QStringLiteral("artist"), QStringLiteral("rapper"), QStringLiteral("singer"),
    QStringLiteral("songwriter"), QStringLiteral("musician"), QStringLiteral("vocalist"),
    QStringLiteral("band"), QStringLiteral("new single"), QStringLiteral("album"),
    QStringLiteral("music video"), QStringLiteral("spotify"), QStringLiteral("apple music"),
};

const QStringList producerTerms {
    QStringLiteral("producer"), QStringLiteral("beatmaker"), QStringLiteral("beats"),
    QStringLiteral("type beat"), QStringLiteral("beatstars"), QStringLiteral("prod by"),
    QStringLiteral("instrumentals"), QStringLiteral("buy beats"), QStringLiteral("lease beats"),
};

namespace {

    // Whole days from `from` to `to`, truncated towards zero, on the local calendar: a day is
    // complete when the same wall-clock time has come round again, so a day across a
    // daylight-saving change still counts as one.
    std::optional<qint64> wholeDaysBetween(const QDateTime& from, const QDateTime& to)
    {
        if (!from.isValid() || !to.isValid())
            return std::nullopt;
        const QDateTime start = from.toLocalTime();
        const QDateTime end = to.toLocalTime();
        qint64 days = start.date().daysTo(end.date());
        const QDateTime probe = start.addDays(days);
        if (days > 0 && probe > end)
            --days;
        else if (days < 0 && probe < end)
            ++days;
        return days;
    }

    struct LevelRow {
        ActivityLevel level;
        int busyBase;  // when posts30 >= 4
        int quietBase; // otherwise
    };

    LevelRow levelFor(std::optional<qint64> days)
    {
        if (!days)
            return { ActivityLevel::Inactive, 25, 0 };
        if (*days <= 7)
            return { ActivityLevel::VeryActive, 60, 35 };
        if (*days <= 30)
            return { ActivityLevel::Active, 50, 25 };
        if (*days <= 90)
            return { ActivityLevel::Moderate, 37, 12 };
        return { ActivityLevel::Inactive, 25, 0 };
    }

    const QRegularExpression& linkExpression()
    {
        static const QRegularExpression expression(
            QStringLiteral("https?://%1+").arg(QLatin1String(linkCharacter)),
            QRegularExpression::UseUnicodePropertiesOption);
        return expression;
    }

    // Capture group 1 is the handle. The keyword must be a word of its own, so that "Original",
    // "Digital" or "Big Sean" name no profile; only "ig" ending a word and directly followed by
    // "@" still counts. A handle ends at its last letter, digit or "_": the full stop of a
    // sentence is not part of it.
    const QRegularExpression& mentionExpression()
    {
        static const QRegularExpression expression(
            QStringLiteral(R"re((?:%1/|\b(?:instagram|insta|ig)\b\s*[:@]?\s*|ig@)([A-Z0-9._]{1,29}[A-Z0-9_]))re")
                .arg(QRegularExpression::escape(QString::fromLatin1(KnownHosts::instagramWebDomain))),
            QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
        return expression;
    }

    QStringList termsIn(const QString& lower, const QStringList& terms)
    {
        QStringList found;
        for (const QString& term : terms) {
            if (lower.contains(term))
                found.append(term);
        }
        return found;
    }

    int confidenceFor(qsizetype hits)
    {
        return static_cast<int>(std::min<qsizetype>(12 * hits + 42, 98));
    }

} // namespace

Activity activity(const std::optional<QDateTime>& last, int posts30, int posts90, bool musical, const QDateTime& now)
{
    if (!last)
        return { ActivityLevel::InsufficientData, 0 };
    const LevelRow row = levelFor(wholeDaysBetween(*last, now));
    int score = posts30 >= 4 ? row.busyBase : row.quietBase;
    if (posts90 >= 10)
        score += 20;
    if (musical)
        score += 10;
    if (posts30 >= 2 && posts90 >= 6)
        score += 10;
    return { row.level, score };
}

QString instagram(const QString& text)
{
    const QString domain = QString::fromLatin1(KnownHosts::instagramWebDomain);
    for (const QString& link : matches(linkExpression(), text)) {
        const QUrl url(link, QUrl::StrictMode);
        if (url.isValid() && url.host().toLower().contains(domain))
            return link;
    }

    const QRegularExpressionMatch mention = mentionExpression().match(text);
    if (!mention.hasMatch())
        return {};
    return instagramProfileAddress(mention.capturedView(1));
}

QString instagramProfileAddress(QStringView handle)
{
    static const QString prefix = QStringLiteral("https://%1/").arg(QLatin1String(KnownHosts::instagramProfile));
    // One allocation of the exact size: the file reader builds one for most rows of a file.
    QString address(prefix.size() + handle.size(), Qt::Uninitialized);
    QChar* out = std::copy(prefix.begin(), prefix.end(), address.data());
    std::copy(handle.begin(), handle.end(), out);
    return address;
}

Classification classify(const QString& text)
{
    const QString lower = text.toLower();
    const QStringList artist = termsIn(lower, artistTerms);
    const QStringList producer = termsIn(lower, producerTerms);
    if (producer.size() > artist.size())
        return { DiscoveredLeadType::Producer, confidenceFor(producer.size()), producer };
    if (!artist.isEmpty())
        return { DiscoveredLeadType::Artist, confidenceFor(artist.size()), artist };
    return { DiscoveredLeadType::Unknown, 15, {} };
}

QStringList matches(const QRegularExpression& expression, const QString& text, int group)
{
    QStringList found;
    if (!expression.isValid())
        return found;
    auto it = expression.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        if (match.capturedStart(group) >= 0)
            found.append(match.captured(group));
    }
    return found;
}

QStringList matches(const QString& pattern, const QString& text, QRegularExpression::PatternOptions options)
{
    return matches(QRegularExpression(pattern, options | QRegularExpression::UseUnicodePropertiesOption), text);
}

} // namespace zd::LeadIntelligence
