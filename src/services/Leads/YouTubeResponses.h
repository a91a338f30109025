#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

namespace zd {

// The parts of the video platform's replies that the lead engine reads, as the backend relay
// passes them on. Decoding is strict: a required member that is missing or null, or any member of
// the wrong JSON type, fails the whole reply with DecodingError naming the member's path; members
// not named here are ignored. Counts the platform sends as text stay text.

struct Identifier {
    QString value;
};

struct Thumbnail {
    QString url;
};

struct Thumbnails {
    std::optional<Thumbnail> defaultThumbnail;  // JSON "default"
    std::optional<Thumbnail> high;
};

// "search"

struct SearchSnippet {
    QString channelId;
};

struct SearchItem {
    SearchSnippet snippet;
};

struct SearchResponse {
    std::optional<QString> nextPageToken;
    QList<SearchItem> items;
};

// "commentThreads"

struct CommentSnippet {
    QString authorDisplayName;
    std::optional<Identifier> authorChannelId;
    std::optional<QString> textDisplay;
};

struct TopComment {
    CommentSnippet snippet;
};

struct CommentThreadSnippet {
    TopComment topLevelComment;
};

struct CommentItem {
    CommentThreadSnippet snippet;
};

struct CommentResponse {
    std::optional<QString> nextPageToken;
    QList<CommentItem> items;
};

// "channels"

struct ChannelSnippet {
    QString title;
    QString description;
    Thumbnails thumbnails;
};

struct ChannelStatistics {
    std::optional<QString> subscriberCount;
    std::optional<QString> videoCount;
};

struct RelatedPlaylists {
    std::optional<QString> uploads;
};

struct ChannelContent {
    std::optional<RelatedPlaylists> relatedPlaylists;
};

struct ChannelItem {
    QString id;
    ChannelSnippet snippet;
    ChannelStatistics statistics;
    std::optional<ChannelContent> contentDetails;
};

struct ChannelResponse {
    QList<ChannelItem> items;
};

// "playlistItems"

struct ArtistPlaylistSnippet {
    QString title;
};

struct ArtistPlaylistDetails {
    std::optional<QString> videoId;
    std::optional<QDateTime> videoPublishedAt;  // UTC
};

struct ArtistPlaylistItem {
    ArtistPlaylistSnippet snippet;
    std::optional<ArtistPlaylistDetails> contentDetails;
};

struct ArtistPlaylistResponse {
    QList<ArtistPlaylistItem> items;
};

// The replies are decoded through CloudAccount::decode / nlohmann::json::get.
void from_json(const nlohmann::json& json, SearchResponse& reply);
void from_json(const nlohmann::json& json, CommentResponse& reply);
void from_json(const nlohmann::json& json, ChannelResponse& reply);
void from_json(const nlohmann::json& json, ArtistPlaylistResponse& reply);

// The date rule of the relayed replies: an internet date-time with whole seconds and a zone
// designator ("2024-03-01T17:05:00Z", "2024-03-01T20:05:00+03:00"); anything else is none.
std::optional<QDateTime> parseInternetDateTime(const QString& text);

} // namespace zd
