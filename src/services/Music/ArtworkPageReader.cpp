// The page-reading half of ArtworkMetadataService: no coroutine in here, so that the fuzz target
// can compile it with coverage.
#include "services/Music/ArtworkMetadataService.h"

#include <QHash>
#include <QRegularExpression>
#include <QStringDecoder>

#include <array>
#include <optional>
#include <utility>
#include <vector>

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

// Meta tags are read the way a browser's tokenizer reads a start tag, in one pass from left to
// right: attribute names and values in any letter case, spaces around "=", values in double or
// single quotes or none. A quoted value may hold ">" ("Trap -> Drill"), but a value whose quote
// nothing closes before the next tag starts is no value: the broken tag ends at its first ">" and
// cannot swallow the tags after it. Every character is looked at a bounded number of times, so
// no page, however many tags it leaves open, costs more than a pass over it.
struct MetaTag {
    QStringView property;
    QStringView name;
    QStringView content;
    int propertyAt = -1; // the attributes' places in the tag; -1: absent
    int nameAt = -1;
    int contentAt = -1;
};

class MetaTagReader {
public:
    explicit MetaTagReader(QStringView page)
        : page_(page)
    {
    }

    // The next meta tag that closes, or none at the end of the page.
    std::optional<MetaTag> next()
    {
        while (at_ < page_.size()) {
            const qsizetype open = page_.indexOf(u"<meta", at_, Qt::CaseInsensitive);
            if (open < 0)
                break;
            at_ = open + 5;
            if (at_ < page_.size() && !endsName(page_[at_]))
                continue; // "<metadata", "<meta-x": another element
            if (std::optional<MetaTag> tag = readAttributes())
                return tag;
        }
        at_ = page_.size();
        return std::nullopt;
    }

private:
    static bool isSpace(QChar c)
    {
        return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f';
    }

    static bool endsName(QChar c) { return isSpace(c) || c == u'/' || c == u'>'; }

    // "<" and a letter, "/" or "!": where the next tag or comment begins.
    bool startsTag(qsizetype at) const
    {
        if (page_[at] != u'<' || at + 1 >= page_.size())
            return false;
        const QChar after = page_[at + 1];
        return after == u'/' || after == u'!' || (after.unicode() < 0x80 && after.isLetter());
    }

    void skipSpaces()
    {
        while (at_ < page_.size() && (isSpace(page_[at_]) || page_[at_] == u'/'))
            ++at_;
    }

    // The tag's attributes up to its ">"; none when the page ends first (a browser drops such a
    // tag) or a value's quote is never closed.
    std::optional<MetaTag> readAttributes()
    {
        MetaTag tag;
        for (int index = 0;; ++index) {
            skipSpaces();
            if (at_ >= page_.size())
                return std::nullopt;
            if (page_[at_] == u'>') {
                ++at_;
                return tag;
            }
            const qsizetype nameStart = at_++;
            while (at_ < page_.size() && !endsName(page_[at_]) && page_[at_] != u'=')
                ++at_;
            const QStringView attribute = page_.sliced(nameStart, at_ - nameStart);
            while (at_ < page_.size() && isSpace(page_[at_]))
                ++at_;
            QStringView value;
            if (at_ < page_.size() && page_[at_] == u'=') {
                ++at_;
                while (at_ < page_.size() && isSpace(page_[at_]))
                    ++at_;
                const std::optional<QStringView> read = readValue();
                if (!read)
                    return std::nullopt;
                value = *read;
            }
            keep(tag, attribute, value, index);
        }
    }

    std::optional<QStringView> readValue()
    {
        if (at_ >= page_.size())
            return QStringView();
        const QChar quote = page_[at_];
        if (quote != u'"' && quote != u'\'') {
            const qsizetype start = at_;
            while (at_ < page_.size() && !isSpace(page_[at_]) && page_[at_] != u'>')
                ++at_;
            return page_.sliced(start, at_ - start);
        }
        const qsizetype start = ++at_;
        qsizetype end = start;
        while (end < page_.size() && page_[end] != quote && !startsTag(end))
            ++end;
        if (end < page_.size() && page_[end] == quote) {
            at_ = end + 1;
            return page_.sliced(start, end - start);
        }
        // Left open: the tag ends at its first ">" before the next tag, else where that tag starts.
        const qsizetype close = page_.sliced(start, end - start).indexOf(u'>');
        at_ = close < 0 ? end : start + close + 1;
        return std::nullopt;
    }

    static void keep(MetaTag& tag, QStringView attribute, QStringView value, int index)
    {
        // A repeated attribute keeps its first value, as in a browser.
        const auto take = [&](QStringView& field, int& at) {
            if (at < 0) {
                field = value;
                at = index;
            }
        };
        if (attribute.compare(u"property", Qt::CaseInsensitive) == 0)
            take(tag.property, tag.propertyAt);
        else if (attribute.compare(u"name", Qt::CaseInsensitive) == 0)
            take(tag.name, tag.nameAt);
        else if (attribute.compare(u"content", Qt::CaseInsensitive) == 0)
            take(tag.content, tag.contentAt);
    }

    QStringView page_;
    qsizetype at_ = 0;
};

enum class KeyPlace { None, BeforeContent, AfterContent };

// Whether the tag's property or name is the key, and where it stands.
KeyPlace keyPlace(const MetaTag& tag, QStringView key)
{
    KeyPlace place = KeyPlace::None;
    for (const auto& [value, at] : { std::pair(tag.property, tag.propertyAt), std::pair(tag.name, tag.nameAt) }) {
        if (at < 0 || value.compare(key, Qt::CaseInsensitive) != 0)
            continue;
        if (at < tag.contentAt)
            return KeyPlace::BeforeContent;
        place = KeyPlace::AfterContent;
    }
    return place;
}

// The content of the first tag named by each key, in one pass over the page. The usual form, the
// key before the content, wins over an earlier tag that puts the content first, as it always has
// for the credits filled so far. A tag with an empty content names nothing.
std::vector<std::optional<QString>> firstContents(const QString& page, const std::vector<QString>& keys)
{
    std::vector<std::optional<QString>> keyFirst(keys.size());
    std::vector<std::optional<QString>> contentFirst(keys.size());
    size_t missing = keys.size();
    MetaTagReader reader(page);
    while (missing > 0) {
        const std::optional<MetaTag> tag = reader.next();
        if (!tag)
            break;
        if (tag->content.isEmpty())
            continue;
        for (size_t i = 0; i < keys.size(); ++i) {
            if (keyFirst[i])
                continue;
            const KeyPlace place = keyPlace(*tag, keys[i]);
            if (place == KeyPlace::BeforeContent) {
                keyFirst[i] = tag->content.toString();
                --missing;
            } else if (place == KeyPlace::AfterContent && !contentFirst[i]) {
                contentFirst[i] = tag->content.toString();
            }
        }
    }
    for (size_t i = 0; i < keys.size(); ++i) {
        if (!keyFirst[i])
            keyFirst[i] = std::move(contentFirst[i]);
    }
    return keyFirst;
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
    const std::optional<QString> content = firstContents(page, { key }).front();
    return content ? std::optional(decodeEntities(*content)) : std::nullopt;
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

    // The second key of each pair counts only where the first names no tag.
    static const std::vector<QString> keys { QStringLiteral("og:title"), QStringLiteral("twitter:title"),
                                             QStringLiteral("og:description"), QStringLiteral("description"),
                                             QStringLiteral("og:image"), QStringLiteral("twitter:image"),
                                             QStringLiteral("author") };
    const std::vector<std::optional<QString>> found = firstContents(page, keys);
    const auto either = [&found](size_t first) -> std::optional<QString> {
        const std::optional<QString>& value = found[first] ? found[first] : found[first + 1];
        return value ? std::optional(decodeEntities(*value)) : std::nullopt;
    };
    const std::optional<QString> title = either(0);
    const std::optional<QString> description = either(2);
    const std::optional<QString> image = either(4);
    const std::optional<QString> author = found[6] ? std::optional(decodeEntities(*found[6])) : std::nullopt;

    const TitleAndArtist parsed = parseTitle(title, description, author, url.host());
    return CreditMetadata { parsed.title, parsed.artist, artworkAddress(image, url) };
}

} // namespace zd::ArtworkMetadataService
