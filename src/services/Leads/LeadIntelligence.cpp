#include "services/Leads/LeadIntelligence.h"

#include "services/Leads/KnownHosts.h"

#include <QUrl>
#include <QVarLengthArray>

#include <algorithm>
#include <array>
#include <optional>
#include <utility>
#include <vector>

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
    // sentence is not part of it; one that goes on into a path ("instagram.com/reel/x") names a
    // post, not a profile.
    const QRegularExpression& mentionExpression()
    {
        static const QRegularExpression expression(
            QStringLiteral(R"re((?:%1/|\b(?:instagram|insta|ig)\b\s*[:@]?\s*|ig@)([A-Z0-9._]{1,29}[A-Z0-9_])(?![A-Z0-9._]*/[A-Z0-9._]))re")
                .arg(QRegularExpression::escape(QString::fromLatin1(KnownHosts::instagramWebDomain))),
            QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
        return expression;
    }

    const QRegularExpression& emailExpression()
    {
        static const QRegularExpression expression(QString::fromLatin1(emailPattern),
                                                   QRegularExpression::CaseInsensitiveOption
                                                       | QRegularExpression::UseUnicodePropertiesOption);
        return expression;
    }

    // Where a link ends in free text, as the link patterns see it.
    bool endsLink(QChar c)
    {
        return c.isSpace() || c == u'<' || c == u'>' || c == u'"';
    }

    // Where a link's credentials stand in a text: from after each "://" to the last "@" before
    // the host ends (at "/", "?", "#" or the end of the link). One pass over the text.
    class Credentials {
    public:
        explicit Credentials(QStringView text)
        {
            for (qsizetype scheme = text.indexOf(u"://"); scheme >= 0; scheme = text.indexOf(u"://", scheme)) {
                const qsizetype start = scheme + 3;
                qsizetype lastAt = -1;
                qsizetype end = start;
                while (end < text.size() && !endsLink(text[end]) && text[end] != u'/' && text[end] != u'?'
                       && text[end] != u'#') {
                    if (text[end] == u'@')
                        lastAt = end;
                    ++end;
                }
                if (lastAt >= 0)
                    stretches_.push_back({ start, lastAt });
                scheme = end;
            }
        }

        // Whether position `at` lies in a link's credentials; asked in increasing order of `at`.
        bool contain(qsizetype at)
        {
            while (next_ < stretches_.size() && stretches_[next_].second < at)
                ++next_;
            return next_ < stretches_.size() && stretches_[next_].first <= at;
        }

    private:
        std::vector<std::pair<qsizetype, qsizetype>> stretches_;
        size_t next_ = 0;
    };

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

namespace {

    // Whether the host of a link may name `domain`. A link of plain ASCII with nothing
    // percent-encoded holds its host as written, so when its text does not name the domain in any
    // letter case, its host does not either, and the link need not be parsed.
    bool mayNameDomain(QStringView link, QStringView domain)
    {
        const bool plain = std::all_of(link.begin(), link.end(), [](QChar c) { return c.unicode() < 0x80 && c != u'%'; });
        return !plain || link.contains(domain, Qt::CaseInsensitive);
    }

} // namespace

QString instagram(const QString& text)
{
    const QString domain = QString::fromLatin1(KnownHosts::instagramWebDomain);
    QString firstPost;
    for (const FoundLink& found : links(linkExpression(), text)) {
        const QString link = text.sliced(found.start, found.end - found.start);
        if (!mayNameDomain(link, domain))
            continue;
        const QUrl url(link, QUrl::StrictMode);
        if (!url.isValid() || !url.host().toLower().contains(domain))
            continue;
        if (isProfileAddress(url))
            return link;
        if (firstPost.isEmpty())
            firstPost = link;
    }

    auto mentions = mentionExpression().globalMatch(text);
    while (mentions.hasNext()) {
        const QRegularExpressionMatch mention = mentions.next();
        if (isHandle(mention.capturedView(1)))
            return instagramProfileAddress(mention.capturedView(1));
    }
    return firstPost;
}

namespace {

    // The first `most` addresses of the text (all of them for -1).
    QStringList addresses(const QString& text, qsizetype most)
    {
        QStringList found;
        std::optional<Credentials> credentials;
        auto it = emailExpression().globalMatch(text);
        while (found.size() != most && it.hasNext()) {
            const QRegularExpressionMatch match = it.next();
            const QStringView address = match.capturedView();
            if (!credentials)
                credentials.emplace(text);
            if (!credentials->contain(match.capturedStart() + address.indexOf(u'@')))
                found.append(address.toString());
        }
        return found;
    }

} // namespace

QStringList emails(const QString& text)
{
    return addresses(text, -1);
}

QString firstEmail(const QString& text)
{
    const QStringList first = addresses(text, 1);
    return first.isEmpty() ? QString() : first.front();
}

bool isHostCutBySpace(QStringView text, qsizetype start, qsizetype end)
{
    const QStringView link = text.sliced(start, end - start);
    const qsizetype scheme = link.indexOf(u"://");
    QStringView host = scheme < 0 ? link : link.sliced(scheme + 3);
    if (host.isEmpty() || host.contains(u'/') || host.contains(u'?') || host.contains(u'#') || host.contains(u':'))
        return false;
    qsizetype next = end;
    while (next < text.size() && (text[next] == u' ' || text[next] == u'\t'))
        ++next;
    if (next == end || next == text.size() || !text[next].isLetterOrNumber())
        return false;
    // A full stop after a whole host ends a sentence ("see https://example.com. Then ..."); the
    // host before it must hold a dot of its own.
    if (host.startsWith(u"www.", Qt::CaseInsensitive))
        host = host.sliced(4);
    while (host.endsWith(u'.') || host.endsWith(u'-'))
        host.chop(1);
    return !host.contains(u'.');
}

bool isHandle(QStringView handle)
{
    static const QString addressWords[] { QStringLiteral("http"), QStringLiteral("https"), QStringLiteral("www"),
                                          QStringLiteral("com") };
    for (const QString& word : addressWords) {
        if (handle.compare(word, Qt::CaseInsensitive) == 0)
            return false;
    }
    return std::any_of(handle.begin(), handle.end(), [](QChar c) { return c.isLetterOrNumber(); });
}

bool isProfileAddress(const QUrl& url)
{
    return url.path().split(QLatin1Char('/'), Qt::SkipEmptyParts).size() == 1;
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

TermMatchers::TermMatchers(const QStringList& terms)
    : terms_(terms)
{
    for (qsizetype i = 0; i < terms.size(); ++i) {
        if (terms[i].isEmpty())
            empty_.push_back(i);
        else if (const char16_t first = terms[i].front().unicode(); first < startingWith_.size())
            startingWith_[first].push_back(i);
        else
            startingBeyondAscii_.emplace_back(first, i);
    }
}

QStringList TermMatchers::in(QStringView lower) const
{
    QVarLengthArray<bool, 64> found(terms_.size(), false);
    for (qsizetype term : empty_)
        found[term] = true;
    const auto tryAt = [&](qsizetype at, qsizetype term) {
        const QString& text = terms_[term];
        if (!found[term] && lower.size() - at >= text.size()
            && std::equal(text.begin(), text.end(), lower.begin() + at))
            found[term] = true;
    };
    for (qsizetype at = 0; at < lower.size(); ++at) {
        const char16_t c = lower[at].unicode();
        if (c < startingWith_.size()) {
            for (qsizetype term : startingWith_[c])
                tryAt(at, term);
            continue;
        }
        for (const auto& [first, term] : startingBeyondAscii_) {
            if (first == c)
                tryAt(at, term);
        }
    }
    QStringList terms;
    for (qsizetype i = 0; i < terms_.size(); ++i) {
        if (found[i])
            terms.append(terms_[i]);
    }
    return terms;
}

QString lowerCase(QStringView text)
{
    if (text.isEmpty())
        return {};
    QString lower(text.size(), Qt::Uninitialized);
    QChar* out = lower.data();
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u < 0x80)
            *out++ = QChar(asciiLower(u));
        else if (u == u'\u0130' || QChar::isSurrogate(u))
            return text.toString().toLower();
        else
            *out++ = c.toLower();
    }
    return lower;
}

Classification classify(const QString& text)
{
    static const TermMatchers artistMatchers(artistTerms);
    static const TermMatchers producerMatchers(producerTerms);
    const QString lower = lowerCase(text);
    const QStringList artist = artistMatchers.in(lower);
    const QStringList producer = producerMatchers.in(lower);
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

namespace {

    struct EnclosingPair {
        char16_t opening;
        char16_t closing;
    };

    // The brackets and quotation marks a text may put around a link, Russian ones included.
    constexpr std::array<EnclosingPair, 10> enclosingPairs { {
        { u'(', u')' }, { u'[', u']' }, { u'{', u'}' }, { u'\u00ab', u'\u00bb' }, { u'\u2039', u'\u203a' },
        { u'\u201c', u'\u201d' }, { u'\u201e', u'\u201c' }, { u'\u2018', u'\u2019' }, { u'\u201a', u'\u2018' },
        { u'\'', u'\'' },
    } };

} // namespace

qsizetype linkEnd(QStringView text, qsizetype start, qsizetype end)
{
    if (start <= 0)
        return end;
    const char16_t before = text[start - 1].unicode();
    const auto pair = std::find_if(enclosingPairs.begin(), enclosingPairs.end(),
                                   [before](const EnclosingPair& p) { return p.opening == before; });
    if (pair == enclosingPairs.end())
        return end;
    int depth = 0;
    for (qsizetype at = start; at < end; ++at) {
        const char16_t c = text[at].unicode();
        if (c == pair->closing && depth == 0)
            return at;
        if (c == pair->closing)
            --depth;
        else if (c == pair->opening)
            ++depth;
    }
    return end;
}

std::vector<FoundLink> links(const QRegularExpression& expression, const QString& text, int group)
{
    std::vector<FoundLink> found;
    if (!expression.isValid())
        return found;
    for (qsizetype offset = 0; offset <= text.size();) {
        const QRegularExpressionMatch match = expression.match(text, offset);
        if (!match.hasMatch())
            break;
        offset = std::max(match.capturedEnd(), offset + 1);
        const qsizetype start = match.capturedStart(group);
        if (start < 0)
            continue;
        const qsizetype end = linkEnd(text, start, match.capturedEnd(group));
        if (end > start)
            found.push_back({ start, end });
        if (end < match.capturedEnd(group))
            offset = end;
    }
    return found;
}

QStringList matches(const QString& pattern, const QString& text, QRegularExpression::PatternOptions options)
{
    return matches(QRegularExpression(pattern, options | QRegularExpression::UseUnicodePropertiesOption), text);
}

} // namespace zd::LeadIntelligence
