// The page-reading half of ArtworkMetadataService: no coroutine in here, so that the fuzz target
// can compile it with coverage.
#include "services/Music/ArtworkMetadataService.h"

#include <QHash>
#include <QRegularExpression>
#include <QStringDecoder>

#include <array>
#include <utility>

namespace zd::ArtworkMetadataService {

namespace {

constexpr QRegularExpression::PatternOptions patternOptions =
    QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption;

QRegularExpression compiled(const QString& pattern)
{
    QRegularExpression expression(pattern, patternOptions);
    expression.optimize();
    return expression;
}

// The first match, or none: a pattern that does not compile and a match that hits the engine's
// limits count as no match.
std::optional<QRegularExpressionMatch> firstMatch(const QRegularExpression& expression, const QString& subject)
{
    if (!expression.isValid())
        return std::nullopt;
    QRegularExpressionMatch match = expression.match(subject);
    if (!match.hasMatch())
        return std::nullopt;
    return match;
}

struct MetaPatterns {
    QRegularExpression keyFirst;
    QRegularExpression contentFirst;
};

MetaPatterns metaPatterns(const QString& key)
{
    const QString k = QRegularExpression::escape(key);
    const QString quote = QStringLiteral("[\"']");
    // A value runs up to the quotation mark that opened it, so "Don't Stop" between double quotes
    // keeps its apostrophe: group 1 holds a double-quoted value, group 2 a single-quoted one. It
    // still never crosses a ">", so a value left open cannot swallow the tags after it.
    const QString content = QStringLiteral("content=(?:\"([^\">]+)\"|'([^'>]+)')");
    const QString attribute = QStringLiteral("(?:property|name)=") + quote + k + quote;
    return { compiled(QStringLiteral("<meta[^>]+") + attribute + QStringLiteral("[^>]+") + content),
             compiled(QStringLiteral("<meta[^>]+") + content + QStringLiteral("[^>]+") + attribute) };
}

// The keys the page is read for are compiled once; any other key when asked.
const MetaPatterns* knownMetaPatterns(const QString& key)
{
    static const QHash<QString, MetaPatterns> known = [] {
        QHash<QString, MetaPatterns> table;
        for (const char* name : { "og:title", "twitter:title", "og:description", "description", "og:image",
                                  "twitter:image", "author" })
            table.insert(QString::fromLatin1(name), metaPatterns(QString::fromLatin1(name)));
        return table;
    }();
    const auto found = known.constFind(key);
    return found == known.cend() ? nullptr : &found.value();
}

bool isSpaceOrTab(QChar c)
{
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

// Spaces and tabs only: a line break at either end stays.
QString trimSpacesAndTabs(const QString& text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && isSpaceOrTab(text.at(start)))
        ++start;
    while (end > start && isSpaceOrTab(text.at(end - 1)))
        --end;
    return text.mid(start, end - start);
}

// Groups 1 and 2 of the first match, both trimmed of spaces and tabs; none unless both took part.
std::optional<TitleAndArtist> firstGroups(const QRegularExpression& expression, const QString& subject)
{
    const auto match = firstMatch(expression, subject);
    if (!match || match->capturedStart(1) < 0 || match->capturedStart(2) < 0)
        return std::nullopt;
    return TitleAndArtist { trimSpacesAndTabs(match->captured(1)), trimSpacesAndTabs(match->captured(2)) };
}

const std::array<QRegularExpression, 2>& titlePatterns()
{
    static const std::array<QRegularExpression, 2> patterns {
        compiled(QStringLiteral("^(.+?)\\s*[-\u2013\u2014]\\s*(?:song and lyrics by|single by|song by|album by)\\s+(.+?)(?:\\s*\\||$)")),
        compiled(QStringLiteral("^(.+?)\\s+by\\s+(.+?)\\s+on\\s+SoundCloud")),
    };
    return patterns;
}

const QRegularExpression& spotifyDescription()
{
    static const QRegularExpression pattern = compiled(QStringLiteral("Listen to\\s+(.+?)\\s+on Spotify\\.\\s+(.+?)\\s*[\u00b7|]"));
    return pattern;
}

const QRegularExpression& serviceSuffix()
{
    static const QRegularExpression pattern = compiled(QStringLiteral("\\s*[|\u2013-]\\s*(Spotify|Apple Music|SoundCloud|YouTube).*$"));
    return pattern;
}

QString withoutServiceSuffix(const QString& title)
{
    QString cleaned = title;
    if (serviceSuffix().isValid())
        cleaned.replace(serviceSuffix(), QString());
    return trimSpacesAndTabs(cleaned);
}

// The named references that page titles use; any other name stays as written.
const QHash<QString, char32_t>& namedEntities()
{
    static const QHash<QString, char32_t> names {
        { QStringLiteral("amp"), U'&' },       { QStringLiteral("lt"), U'<' },        { QStringLiteral("gt"), U'>' },
        { QStringLiteral("quot"), U'"' },      { QStringLiteral("apos"), U'\'' },     { QStringLiteral("nbsp"), U'\u00a0' },
        { QStringLiteral("ndash"), U'\u2013' }, { QStringLiteral("mdash"), U'\u2014' }, { QStringLiteral("lsquo"), U'\u2018' },
        { QStringLiteral("rsquo"), U'\u2019' }, { QStringLiteral("sbquo"), U'\u201a' }, { QStringLiteral("ldquo"), U'\u201c' },
        { QStringLiteral("rdquo"), U'\u201d' }, { QStringLiteral("bdquo"), U'\u201e' }, { QStringLiteral("hellip"), U'\u2026' },
        { QStringLiteral("laquo"), U'\u00ab' }, { QStringLiteral("raquo"), U'\u00bb' }, { QStringLiteral("middot"), U'\u00b7' },
        { QStringLiteral("bull"), U'\u2022' },  { QStringLiteral("copy"), U'\u00a9' },  { QStringLiteral("reg"), U'\u00ae' },
        { QStringLiteral("trade"), U'\u2122' }, { QStringLiteral("deg"), U'\u00b0' },   { QStringLiteral("times"), U'\u00d7' },
        { QStringLiteral("euro"), U'\u20ac' },
    };
    return names;
}

const QRegularExpression& characterReference()
{
    static const QRegularExpression pattern(QStringLiteral("&(?:#([0-9]{1,7})|#[xX]([0-9a-fA-F]{1,6})|([A-Za-z][A-Za-z0-9]{1,31}));"));
    return pattern;
}

// The character a reference names, or none for a name we do not know and a number that is no
// character (zero, a surrogate, beyond Unicode).
std::optional<char32_t> referencedCharacter(const QRegularExpressionMatch& match)
{
    if (match.capturedStart(3) >= 0) {
        const auto found = namedEntities().constFind(match.captured(3));
        return found == namedEntities().cend() ? std::nullopt : std::optional(*found);
    }
    const bool decimal = match.capturedStart(1) >= 0;
    const uint code = (decimal ? match.captured(1) : match.captured(2)).toUInt(nullptr, decimal ? 10 : 16);
    if (code == 0 || code > 0x10FFFF || QChar::isSurrogate(code))
        return std::nullopt;
    return char32_t(code);
}

// One pass from left to right, as a browser reads the value: "&amp;quot;" is the text "&quot;".
QString decodeEntities(const QString& text)
{
    if (!text.contains(u'&'))
        return text;
    QString decoded;
    qsizetype done = 0;
    for (QRegularExpressionMatchIterator it = characterReference().globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        const std::optional<char32_t> character = referencedCharacter(match);
        if (!character)
            continue;
        decoded += QStringView(text).sliced(done, match.capturedStart() - done);
        decoded += QString::fromUcs4(&*character, 1);
        done = match.capturedEnd();
    }
    decoded += QStringView(text).sliced(done);
    return decoded;
}

// Drops a character the limit cut in two, so that the bytes before it still decode.
QByteArray withoutCutCharacter(QByteArray body)
{
    qsizetype start = body.size();
    int continuation = 0;
    while (start > 0 && continuation < 3 && (static_cast<uchar>(body.at(start - 1)) & 0xC0) == 0x80) {
        --start;
        ++continuation;
    }
    if (start == 0)
        return body;
    const auto lead = static_cast<uchar>(body.at(start - 1));
    const int length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    if (length > continuation + 1)
        body.truncate(start - 1);
    return body;
}

std::optional<QString> firstMeta(std::initializer_list<const char*> keys, const QString& page)
{
    for (const char* key : keys) {
        if (std::optional<QString> value = meta(QString::fromLatin1(key), page))
            return value;
    }
    return std::nullopt;
}

std::optional<QUrl> artworkAddress(const std::optional<QString>& image, const QUrl& page)
{
    if (!image)
        return std::nullopt;
    const QUrl reference(*image, QUrl::StrictMode);
    if (!reference.isValid())
        return std::nullopt;
    const QUrl absolute = page.resolved(reference);
    if (!absolute.isValid() || absolute.isRelative())
        return std::nullopt;
    return absolute;
}

} // namespace

std::optional<QString> meta(const QString& key, const QString& page)
{
    const MetaPatterns* known = knownMetaPatterns(key);
    const MetaPatterns asked = known ? MetaPatterns {} : metaPatterns(key);
    const MetaPatterns& patterns = known ? *known : asked;
    for (const QRegularExpression* pattern : { &patterns.keyFirst, &patterns.contentFirst }) {
        if (const auto match = firstMatch(*pattern, page))
            return decodeEntities(match->capturedStart(1) >= 0 ? match->captured(1) : match->captured(2));
    }
    return std::nullopt;
}

TitleAndArtist parseTitle(const std::optional<QString>& title, const std::optional<QString>& description,
                          const std::optional<QString>& author, const QString& host)
{
    if (!title)
        return {};
    const QString trimmed = title->trimmed();
    if (trimmed.isEmpty())
        return {};
    QString clean = trimmed;
    clean.remove(QChar(u'\u200E'));

    for (const QRegularExpression& pattern : titlePatterns()) {
        if (std::optional<TitleAndArtist> found = firstGroups(pattern, clean))
            return *found;
    }
    if (host.contains(QLatin1String("spotify")) && description) {
        if (std::optional<TitleAndArtist> found = firstGroups(spotifyDescription(), *description))
            return *found;
    }
    if (host.contains(QLatin1String("youtube")) && author)
        return { withoutServiceSuffix(clean), *author };
    return { withoutServiceSuffix(clean), std::nullopt };
}

std::optional<CreditMetadata> readPage(const QByteArray& body, const QUrl& url, bool truncated)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
    const QString page = decoder.decode(truncated ? withoutCutCharacter(body) : body);
    if (decoder.hasError())
        return std::nullopt;

    const std::optional<QString> title = firstMeta({ "og:title", "twitter:title" }, page);
    const std::optional<QString> description = firstMeta({ "og:description", "description" }, page);
    const std::optional<QString> image = firstMeta({ "og:image", "twitter:image" }, page);
    const std::optional<QString> author = meta(QStringLiteral("author"), page);

    const TitleAndArtist parsed = parseTitle(title, description, author, url.host());
    return CreditMetadata { parsed.title, parsed.artist, artworkAddress(image, url) };
}

} // namespace zd::ArtworkMetadataService
