/*
 * Turns a video link, a text search or an artist style into channel profiles by querying the
 * relay. The comment and text searches gather distinct channel ids page by page and pass them to
 * enrich, which fetches the details in concurrent batches that share one BatchGroup for results,
 * first error and cancellation. Artist discovery collects its ids from several phrases, then
 * fetches details batch by batch and judges the channels singly, handing over each verdict before
 * going on. Input is checked before the first request, and requests go through the header's
 * request template, so they share one throttle.
 */
#include "services/Leads/YouTubeLeadService.h"

#include "services/Leads/KnownHosts.h"

#include <QRegularExpression>
#include <QSet>
#include <QUrl>
#include <QUrlQuery>

#include <algorithm>
#include <exception>
#include <vector>

namespace zd {

namespace {

// The platform's page sizes: at most 100 comment threads, 50 search results and 50 channel ids
// per request.
constexpr int commentPageSize = 100;
constexpr int searchPageSize = 50;
constexpr int channelBatchSize = 50;
// The recent uploads the artist rules look at.
constexpr int artistUploadCount = 8;

// Query values are text; QString::number ignores the locale, so no group separators get into a
// request.
QString decimal(int number)
{
    return QString::number(number);
}

// The id is percent-encoded so that a "/" or "?" in it stays inside this one path segment.
QString channelPage(const QString& channelID)
{
    return QStringLiteral("https://www.") + QLatin1String(KnownHosts::youtubeWeb) + QStringLiteral("/channel/")
        + QString::fromLatin1(QUrl::toPercentEncoding(channelID));
}

// Keeps the order of the ids; 120 ids with size 50 give batches of 50, 50 and 20, and an empty
// list gives none. The size must be positive, or the loop would not advance.
QList<QStringList> batchesOf(const QStringList& ids, int size)
{
    QList<QStringList> batches;
    for (qsizetype start = 0; start < ids.size(); start += size)
        batches.push_back(ids.mid(start, size));
    return batches;
}

// A null callback is allowed and skipped. The reference stays valid across the wait because the
// callers hold the callback in their own coroutine frame until this returns.
QCoro::Task<> report(const YouTubeLeadService::Progress& progress, int count)
{
    if (progress)
        co_await progress(count);
}

// The first "v" item of a watch link; an item without a value names no video.
std::optional<QString> watchParameter(const QUrl& url)
{
    const auto items = QUrlQuery(url).queryItems(QUrl::FullyDecoded);
    // Only the first "v" counts: "?v=&v=abc" gives none, because the empty first item is not
    // passed over for the second.
    const auto first = std::find_if(items.begin(), items.end(),
                                    [](const auto& item) { return item.first == QLatin1String("v"); });
    if (first == items.end() || first->second.isEmpty())
        return std::nullopt;
    return first->second;
}

} // namespace

// ProviderError

ProviderError::ProviderError(Kind kind, const QString& message)
    : Error(message)
    , kind_(kind)
{
}

// The constructor is private, so a refusal is built through this factory or the two below, which
// delegate to it with a fixed message.
ProviderError ProviderError::invalidInput(const QString& message)
{
    return ProviderError(Kind::invalidInput, message);
}

ProviderError ProviderError::unreadableVideoLink()
{
    return invalidInput(QStringLiteral("Не удалось определить ID YouTube-видео."));
}

ProviderError ProviderError::missingArtistQuery()
{
    return invalidInput(QStringLiteral("Укажите стиль или поисковые слова."));
}

// The service

struct YouTubeLeadService::BatchGroup {
    // Derived from the caller's token; a failed batch cancels this one to stop the other batches.
    Cancellation cancellation;
    QList<DiscoveredProfile> collected;
    // Set once, by the first batch to fail. Later failures, including the cancellations it causes,
    // are dropped.
    std::exception_ptr firstError;
};

YouTubeLeadService::YouTubeLeadService(CloudAccount& account, Environment environment)
    : account_(account)
    , now_(std::move(environment.now))
    , throttle_(4, std::move(environment.throttle))
{
}

QDateTime YouTubeLeadService::now() const
{
    return now_ ? now_() : QDateTime::currentDateTimeUtc();
}

// QMap iterates in key order, so equal queries give equal paths: id "A,B" and part "snippet" on
// "channels" become "/youtube/channels?id=A%2CB&part=snippet". The endpoint itself is not encoded
// and must already be fit for a path.
QString YouTubeLeadService::relayPath(const QString& endpoint, const Query& query)
{
    QStringList items;
    for (auto it = query.constBegin(); it != query.constEnd(); ++it)
        items.push_back(QString::fromLatin1(QUrl::toPercentEncoding(it.key()) + '=' + QUrl::toPercentEncoding(it.value())));
    return QStringLiteral("/youtube/") + endpoint + QLatin1Char('?') + items.join(QLatin1Char('&'));
}

std::optional<qint64> YouTubeLeadService::wholeNumber(const std::optional<QString>& text)
{
    // The pattern is checked first because toLongLong alone would also take surrounding spaces.
    static const QRegularExpression form(QStringLiteral("^[+-]?[0-9]+$"));
    if (!text || !form.match(*text).hasMatch())
        return std::nullopt;
    bool ok = false;
    // Digits that pass the pattern can still overflow: "9223372036854775808" is one above the
    // largest qint64, so ok is false and the result is none.
    const qint64 number = text->toLongLong(&ok);
    return ok ? std::optional<qint64>(number) : std::nullopt;
}

DiscoveredProfile YouTubeLeadService::profile(const ChannelItem& channel, const QString& query, const QString& sourceURL)
{
    // The high picture is preferred, then the default one; with neither, the avatar address stays
    // empty.
    const Thumbnails& thumbnails = channel.snippet.thumbnails;
    QString avatar;
    if (thumbnails.high)
        avatar = thumbnails.high->url;
    else if (thumbnails.defaultThumbnail)
        avatar = thumbnails.defaultThumbnail->url;
    // A count that is absent or unreadable stays none, which is different from zero. The channel
    // reply carries no activity date, so lastActivityAt is left unset here.
    return DiscoveredProfile {
        .name = channel.snippet.title,
        .externalID = channel.id,
        .profileURL = channelPage(channel.id),
        .avatarURL = avatar,
        .bio = channel.snippet.description,
        .followers = wholeNumber(channel.statistics.subscriberCount),
        .contentCount = wholeNumber(channel.statistics.videoCount),
        .lastActivityAt = std::nullopt,
        .query = query,
        .sourceURL = sourceURL,
    };
}

std::optional<QString> YouTubeLeadService::videoID(const QString& link)
{
    // Exactly 11 characters of this alphabet are taken as an id before any attempt to read the
    // text as a link.
    static const QRegularExpression bareID(QStringLiteral("^[A-Za-z0-9_-]{11}$"));
    const QString text = link.trimmed();
    if (bareID.match(text).hasMatch())
        return text;

    // A link without a scheme, such as "youtu.be/abc", parses as a bare path with an empty host
    // and is refused here.
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return std::nullopt;
    const QString host = url.host().toLower();
    // Empty parts are dropped, so "/shorts/abc/" gives "shorts" and "abc" and a trailing slash
    // does no harm.
    const QStringList pieces = url.path(QUrl::FullyDecoded).split(QLatin1Char('/'), Qt::SkipEmptyParts);

    if (host == QLatin1String(KnownHosts::youtubeShortLink)) {
        if (pieces.isEmpty())
            return std::nullopt;
        return pieces.first();
    }
    if (!host.contains(QLatin1String(KnownHosts::youtubeWeb)))
        return std::nullopt;
    // The whole path must be "/watch"; only then is the id looked for in the query instead of the
    // path.
    if (url.path(QUrl::FullyDecoded) == QLatin1String("/watch"))
        return watchParameter(url);
    // These pages carry the id as the second path piece, and pieces after it are ignored. The
    // piece is returned as it stands, without the 11-character check used for bare ids.
    static const QStringList videoSections { QStringLiteral("shorts"), QStringLiteral("embed"), QStringLiteral("live") };
    if (pieces.size() >= 2 && videoSections.contains(pieces.first()))
        return pieces.at(1);
    return std::nullopt;
}

QCoro::Task<QList<DiscoveredProfile>> YouTubeLeadService::comments(QString videoURL, int limit, QString apiKey,
                                                                   Progress progress, Cancellation cancellation)
{
    const std::optional<QString> id = videoID(videoURL);
    if (!id)
        throw ProviderError::unreadableVideoLink();

    // First-seen order; an author who comments twice counts once.
    QStringList authors;
    // Mirrors authors for quick lookup; the two must be updated together, since the list alone
    // keeps the order.
    QSet<QString> seen;
    std::optional<QString> token;
    do {
        // Asks for no more threads than there are authors still wanted: with a limit of 250 and 80
        // distinct authors found, the next page size is min(170, 100) = 100; at 200 found it is
        // 50.
        Query query {
            { QStringLiteral("part"), QStringLiteral("snippet") },
            { QStringLiteral("videoId"), *id },
            { QStringLiteral("maxResults"), decimal(std::min(limit - static_cast<int>(authors.size()), commentPageSize)) },
            { QStringLiteral("textFormat"), QStringLiteral("plainText") },
            { QStringLiteral("order"), QStringLiteral("time") },
        };
        // The first request carries no token; later ones pass on the token of the page before.
        if (token)
            query.insert(QStringLiteral("pageToken"), *token);
        const CommentResponse page
            = co_await request<CommentResponse>(QStringLiteral("commentThreads"), query, apiKey, cancellation);
        for (const CommentItem& item : page.items) {
            // A comment without an author channel id is skipped, as there would be no channel to
            // look up.
            const auto& author = item.snippet.topLevelComment.snippet.authorChannelId;
            if (!author || seen.contains(author->value))
                continue;
            seen.insert(author->value);
            authors.push_back(author->value);
        }
        co_await report(progress, static_cast<int>(authors.size()));
        // A missing token marks the last page, so the loop can end below the limit. A page that
        // adds no new author does not end it.
        token = page.nextPageToken;
    } while (token && authors.size() < limit);

    // The link serves both as the profiles' query and as their source address.
    co_return co_await enrich(authors, videoURL, videoURL, apiKey, cancellation);
}

QCoro::Task<QList<DiscoveredProfile>> YouTubeLeadService::search(QString query, int limit,
                                                                 std::optional<QDateTime> publishedAfter, QString apiKey,
                                                                 Progress progress, Cancellation cancellation)
{
    QStringList channels;
    QSet<QString> seen;
    std::optional<QString> token;
    do {
        // The page size does not shrink as channels are found, because several videos may belong
        // to one channel. With a limit of 60, a page giving 40 new channels and another giving 45
        // leave 85, and all 85 are enriched.
        Query parameters {
            { QStringLiteral("part"), QStringLiteral("snippet") },
            { QStringLiteral("type"), QStringLiteral("video") },
            { QStringLiteral("q"), query },
            { QStringLiteral("maxResults"), decimal(std::min(limit, searchPageSize)) },
            { QStringLiteral("order"), QStringLiteral("date") },
        };
        // Converted to UTC first, so that the ISO text ends in "Z" rather than a local offset.
        if (publishedAfter)
            parameters.insert(QStringLiteral("publishedAfter"), publishedAfter->toUTC().toString(Qt::ISODate));
        if (token)
            parameters.insert(QStringLiteral("pageToken"), *token);
        const SearchResponse page
            = co_await request<SearchResponse>(QStringLiteral("search"), parameters, apiKey, cancellation);
        for (const SearchItem& item : page.items) {
            if (seen.contains(item.snippet.channelId))
                continue;
            seen.insert(item.snippet.channelId);
            channels.push_back(item.snippet.channelId);
        }
        co_await report(progress, static_cast<int>(channels.size()));
        token = page.nextPageToken;
    } while (token && channels.size() < limit);

    // A text search has no single source page, so the source address is empty.
    co_return co_await enrich(channels, query, QString(), apiKey, cancellation);
}

QCoro::Task<QList<DiscoveredProfile>> YouTubeLeadService::enrich(QStringList channelIDs, QString query,
                                                                 QString sourceURL, QString key,
                                                                 Cancellation cancellation)
{
    const QList<QStringList> batches = batchesOf(channelIDs, channelBatchSize);
    // No ids means no request at all, not one with an empty id list.
    if (batches.isEmpty())
        co_return QList<DiscoveredProfile> {};

    // All batches start at once; each one that finishes adds its whole list, so batches appear in
    // the order they complete. The first failure stops the others and wins.
    auto group = std::make_shared<BatchGroup>(BatchGroup { cancellation.child(), {}, {} });
    // A QCoro task runs as soon as it is created, up to its first suspension, so filling this
    // vector is what starts the batches.
    std::vector<QCoro::Task<>> running;
    running.reserve(static_cast<std::size_t>(batches.size()));
    for (const QStringList& batch : batches)
        running.push_back(fetchBatch(group, batch, query, sourceURL, key));
    // Waits for every batch even after a failure. fetchBatch keeps its exceptions in the group, so
    // no wait here throws and leaves the later tasks unawaited.
    for (auto& batch : running)
        co_await batch;

    // Looked at only once all batches have ended, when firstError and collected can no longer
    // change.
    if (group->firstError)
        std::rethrow_exception(group->firstError);
    co_return group->collected;
}

QCoro::Task<> YouTubeLeadService::fetchBatch(std::shared_ptr<BatchGroup> group, QStringList ids, QString query,
                                             QString sourceURL, QString key)
{
    try {
        const Query parameters {
            { QStringLiteral("part"), QStringLiteral("snippet,statistics,contentDetails") },
            { QStringLiteral("id"), ids.join(QLatin1Char(',')) },
        };
        // Uses the group's token, not the caller's, so that the failure of another batch also ends
        // this call.
        const ChannelResponse reply
            = co_await request<ChannelResponse>(QStringLiteral("channels"), parameters, key, group->cancellation);
        QList<DiscoveredProfile> profiles;
        profiles.reserve(reply.items.size());
        for (const ChannelItem& channel : reply.items)
            profiles.push_back(profile(channel, query, sourceURL));
        // A batch that ends after another has failed adds nothing: the result is dropped anyway.
        if (!group->firstError)
            group->collected += profiles;
    } catch (...) {
        // The error is stored before the cancel, so a batch that fails because of the cancellation
        // finds the slot taken and cannot replace the real cause.
        if (!group->firstError) {
            group->firstError = std::current_exception();
            group->cancellation.cancel();
        }
    }
}

// Artist discovery

QCoro::Task<> YouTubeLeadService::discoverArtists(ArtistSearchOptions options, QString apiKey, Receive receive,
                                                  Cancellation cancellation)
{
    // Trimming serves only this check; the style goes on to the search as it was given.
    if (options.style.trimmed().isEmpty())
        throw ProviderError::missingArtistQuery();
    const QStringList ids = co_await collectArtistChannels(options, apiKey, cancellation);

    // Runs on across batches: after a full first batch of 50, the next channel is number 51. It
    // counts channels the platform returned, so ids missing from a reply are not counted.
    int examined = 0;
    for (const QStringList& batch : batchesOf(ids, channelBatchSize)) {
        cancellation.throwIfCancelled();
        const Query parameters {
            { QStringLiteral("part"), QStringLiteral("snippet,statistics,contentDetails") },
            { QStringLiteral("id"), batch.join(QLatin1Char(',')) },
        };
        const ChannelResponse reply
            = co_await request<ChannelResponse>(QStringLiteral("channels"), parameters, apiKey, cancellation);
        for (const ChannelItem& channel : reply.items) {
            cancellation.throwIfCancelled();
            ++examined;
            std::optional<ArtistCandidate> candidate = co_await judgeChannel(channel, options, apiKey, cancellation);
            // Awaited before the next channel is judged, so a slow receiver holds back further
            // requests.
            if (receive)
                co_await receive(std::move(candidate), examined);
        }
    }
}

QCoro::Task<QStringList> YouTubeLeadService::collectArtistChannels(const ArtistSearchOptions& options, QString key,
                                                                   Cancellation cancellation)
{
    QStringList ids;
    QSet<QString> seen;
    // Widened before multiplying, so the product is computed in 64 bits; 90 days give 7776000
    // seconds.
    const qint64 window = static_cast<qint64>(options.days) * 86400;
    // Each phrase gets a single result page, and later phrases are not asked once enough channels
    // are known.
    for (const QString& phrase : ArtistDiscovery::queries(options.style, options.language)) {
        cancellation.throwIfCancelled();
        Query parameters {
            { QStringLiteral("part"), QStringLiteral("snippet") },
            { QStringLiteral("type"), QStringLiteral("video") },
            { QStringLiteral("q"), phrase },
            { QStringLiteral("maxResults"), decimal(searchPageSize) },
            { QStringLiteral("order"), QStringLiteral("relevance") },
            // Whole seconds and "Z": the form the platform documents for this parameter.
            { QStringLiteral("publishedAfter"), now().toUTC().addSecs(-window).toString(Qt::ISODate) },
        };
        // With no language chosen the parameter is left out rather than sent empty.
        if (!options.language.isEmpty())
            parameters.insert(QStringLiteral("relevanceLanguage"), options.language);
        const SearchResponse page = co_await request<SearchResponse>(QStringLiteral("search"), parameters, key, cancellation);
        for (const SearchItem& item : page.items) {
            if (seen.contains(item.snippet.channelId))
                continue;
            seen.insert(item.snippet.channelId);
            ids.push_back(item.snippet.channelId);
        }
        // Checked after the whole page is taken in, so ids may hold more than the limit here.
        if (ids.size() >= options.limit)
            break;
    }
    // first() needs a count within the list, hence the clamp: a limit of 25 gives 25 of 60 ids, or
    // all 12 of 12, and a negative limit gives none.
    co_return ids.first(std::clamp<qsizetype>(options.limit, 0, ids.size()));
}

QCoro::Task<std::optional<ArtistCandidate>> YouTubeLeadService::judgeChannel(const ChannelItem& channel,
                                                                             const ArtistSearchOptions& options,
                                                                             QString key, Cancellation cancellation)
{
    // Too big an audience, or no uploads to judge: skipped without asking for the uploads.
    const std::optional<qint64> followers = wholeNumber(channel.statistics.subscriberCount);
    // A count equal to the maximum passes, and so does a channel whose count is unknown.
    if (followers && *followers > options.maxFollowers)
        co_return std::nullopt;
    // Either nested level or the playlist id itself may be absent; each case leaves this empty.
    std::optional<QString> uploadsList;
    if (channel.contentDetails && channel.contentDetails->relatedPlaylists)
        uploadsList = channel.contentDetails->relatedPlaylists->uploads;
    if (!uploadsList)
        co_return std::nullopt;

    const Query parameters {
        { QStringLiteral("part"), QStringLiteral("snippet,contentDetails") },
        { QStringLiteral("playlistId"), *uploadsList },
        { QStringLiteral("maxResults"), decimal(artistUploadCount) },
    };
    const ArtistPlaylistResponse reply
        = co_await request<ArtistPlaylistResponse>(QStringLiteral("playlistItems"), parameters, key, cancellation);
    // Entries without a video id are dropped, so evaluate may get fewer than eight uploads, or
    // none. A missing publication date is passed on as it is.
    QList<ArtistUpload> uploads;
    for (const ArtistPlaylistItem& item : reply.items) {
        if (item.contentDetails && item.contentDetails->videoId)
            uploads.push_back({ item.snippet.title, item.contentDetails->videoPublishedAt, *item.contentDetails->videoId });
    }
    // The style is recorded as the profile's query, and the clock is read anew for each channel.
    co_return ArtistDiscovery::evaluate(profile(channel, options.style, QString()), uploads, options, now());
}

} // namespace zd
