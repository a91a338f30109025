#pragma once

#include "services/Leads/APIThrottle.h"
#include "services/Leads/ArtistDiscovery.h"
#include "services/Cancellation.h"
#include "services/Cloud/CloudAccount.h"
#include "services/Leads/DiscoveredProfile.h"
#include "services/Leads/YouTubeResponses.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace zd {

// A refusal of the lead provider before it asks the platform anything.
class ProviderError : public Error {
public:
    enum class Kind { invalidInput };

    static ProviderError invalidInput(const QString& message);
    // The two refusals the provider knows.
    static ProviderError unreadableVideoLink();  // "Не удалось определить ID YouTube-видео."
    static ProviderError missingArtistQuery();   // "Укажите стиль или поисковые слова."

    Kind kind() const { return kind_; }

private:
    ProviderError(Kind kind, const QString& message);

    Kind kind_;
};

// Finds people on the video platform through the backend's relay; the platform key stays on the
// server. One service per run, with its own throttle; the key arguments exist for the callers'
// sake and are never sent anywhere. Main thread only.
class YouTubeLeadService {
public:
    // Awaited after each page with the number of distinct authors or channels found so far.
    using Progress = std::function<QCoro::Task<>(int)>;
    // Awaited once for every channel a discovery examines, in order: its candidate (none when a
    // rule failed or it was skipped) and the number of channels examined so far, from 1.
    using Receive = std::function<QCoro::Task<>(std::optional<ArtistCandidate>, int)>;
    using Query = QMap<QString, QString>;

    // What the service waits on and reads the time from. The defaults are the real ones.
    struct Environment {
        APIThrottle::Environment throttle;
        std::function<QDateTime()> now;  // null: the system clock
    };

    explicit YouTubeLeadService(CloudAccount& account = CloudAccount::shared(), Environment environment = {});
    YouTubeLeadService(const YouTubeLeadService&) = delete;
    YouTubeLeadService& operator=(const YouTubeLeadService&) = delete;

    // The id of the video a link or a bare id names; none when it cannot be read.
    static std::optional<QString> videoID(const QString& link);

    // The commenters of one video, up to `limit` distinct authors, with their channel details.
    // Throws ProviderError for an unreadable link (before any request), CancelledError when
    // stopped, and the backend client's errors as they come.
    QCoro::Task<QList<DiscoveredProfile>> comments(QString videoURL, int limit, QString apiKey, Progress progress,
                                                   Cancellation cancellation = {});

    // The channels behind the videos a text search finds (newest first), with their details.
    // Pages of min(limit, 50) videos are fetched until `limit` channels are known, so the result
    // may hold more than `limit` profiles.
    QCoro::Task<QList<DiscoveredProfile>> search(QString query, int limit, std::optional<QDateTime> publishedAfter,
                                                 QString apiKey, Progress progress, Cancellation cancellation = {});

    // The artist radar's search: three search phrases for the style, the channels they name (the
    // first `options.limit`, each once) judged one after another by ArtistDiscovery::evaluate
    // against their recent uploads. Requests go strictly one after another. Throws ProviderError
    // for a blank style (before any request), CancelledError when stopped (before each phrase,
    // batch and channel), the backend client's errors and whatever `receive` throws; channels
    // handed over before stay handed over.
    QCoro::Task<> discoverArtists(ArtistSearchOptions options, QString apiKey, Receive receive,
                                  Cancellation cancellation = {});

    // "/youtube/<endpoint>?<query>" with every name and value percent-encoded except the
    // unreserved characters ("+" and "&" included), so the relay reads back exactly what was meant.
    static QString relayPath(const QString& endpoint, const Query& query);

    // A channel as a profile: its page, its larger picture, its counts read as whole numbers.
    static DiscoveredProfile profile(const ChannelItem& channel, const QString& query, const QString& sourceURL);

    // A count the platform sends as text: an optional sign and decimal digits, within 64 bits.
    static std::optional<qint64> wholeNumber(const std::optional<QString>& text);

    const APIThrottle& throttle() const { return throttle_; }

private:
    friend struct YouTubeLeadServiceTestProbe;
    struct BatchGroup;

    // Every platform call: waits for the throttle, then one GET on the relay through the backend
    // client, decoded into T. The key is accepted and dropped.
    template <class T>
    QCoro::Task<T> request(QString endpoint, Query query, QString key, Cancellation cancellation)
    {
        Q_UNUSED(key);
        co_await throttle_.wait(cancellation);
        // A stopped run sends nothing more, also when no wait was due; a call under way is
        // abandoned at once.
        cancellation.throwIfCancelled();
        co_return co_await account_.request<T>(relayPath(endpoint, query), QStringLiteral("GET"), std::nullopt,
                                               cancellation);
    }

    // The channel details of the collected ids, in parallel batches of 50. One failed batch fails
    // the whole step, after the others have ended.
    QCoro::Task<QList<DiscoveredProfile>> enrich(QStringList channelIDs, QString query, QString sourceURL, QString key,
                                                 Cancellation cancellation);
    QCoro::Task<> fetchBatch(std::shared_ptr<BatchGroup> group, QStringList ids, QString query, QString sourceURL,
                             QString key);

    // Discovery steps: the distinct channels the phrases name, and one channel's judgement.
    QCoro::Task<QStringList> collectArtistChannels(const ArtistSearchOptions& options, QString key,
                                                   Cancellation cancellation);
    QCoro::Task<std::optional<ArtistCandidate>> judgeChannel(const ChannelItem& channel,
                                                             const ArtistSearchOptions& options, QString key,
                                                             Cancellation cancellation);
    QDateTime now() const;

    CloudAccount& account_;
    std::function<QDateTime()> now_;
    APIThrottle throttle_;
};

} // namespace zd
