#pragma once

#include "services/Leads/DiscoveredProfile.h"
#include "services/Leads/PublishedContacts.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace zd {

// What the artist radar looks for; built by the radar screen from its settings.
struct ArtistSearchOptions {
    QString style;                       // the words typed by the user, as typed
    QString language = QStringLiteral("en"); // "ru", "de", anything else; empty: no language hint
    int days = 90;                       // how old the newest upload may be, and the search's window
    int limit = 25;                      // the most channels one run examines
    qint64 maxFollowers = 100000;        // a channel with more subscribers is skipped
    bool emailOnly = false;              // keep only channels that publish an e-mail address

    friend bool operator==(const ArtistSearchOptions&, const ArtistSearchOptions&) = default;
};

// One recent upload of a channel, in the order of the channel's uploads list.
struct ArtistUpload {
    QString title;
    std::optional<QDateTime> publishedAt;
    QString videoID;

    friend bool operator==(const ArtistUpload&, const ArtistUpload&) = default;
};

// Why a channel was found. Its JSON text is what a radar lead keeps in contactSourcesJSON.
struct ArtistEvidence {
    QStringList reasons;       // the Russian reason lines, in their fixed order
    QStringList recentTitles;  // the first (up to) eight upload titles, as given
    QString releaseURL;        // watch page of the first release, else the first upload, else the channel
    QString emailSource;       // the channel's "/about" page when there is an e-mail; else empty
    QString emailContext;      // the description line holding the e-mail, as written
    bool invitesBeats = false; // that line invites producers to send beats
    // Every contact published in the description. Evidence stored without the member has none,
    // which is not the same as an empty list.
    std::optional<std::vector<PublishedContact>> contacts;

    // The stored form: one compact object with the members above in that order, "/" written
    // "\/", "contacts" left out when there is no list.
    QString encode() const;
    // None for any text that lacks one of the first six members or holds a member of another
    // type, "{}" included; "contacts" may be missing or null. Never throws.
    static std::optional<ArtistEvidence> decode(const QString& json);

    friend bool operator==(const ArtistEvidence&, const ArtistEvidence&) = default;
};

// A channel that passed every rule.
struct ArtistCandidate {
    DiscoveredProfile profile; // lastActivityAt is the newest upload's date
    QString email;             // the first published e-mail address, lower case; empty if none
    int score = 0;             // 55...100
    ArtistEvidence evidence;

    friend bool operator==(const ArtistCandidate&, const ArtistCandidate&) = default;
};

// The radar's rules: which search phrases to send, and whether a channel is a performing artist
// with a published contact rather than a beat seller, a promotion channel, a label or a fan page.
// Pure functions, any thread.
namespace ArtistDiscovery {

    // The three search phrases for a style (trimmed) in a language, each with the tail that keeps
    // beat uploads, tutorials and reactions out.
    QStringList queries(const QString& style, const QString& language);

    // The candidate a channel and its recent uploads make, judged at `now`; none when a rule fails.
    std::optional<ArtistCandidate> evaluate(const DiscoveredProfile& profile, const QList<ArtistUpload>& uploads,
                                            const ArtistSearchOptions& options, const QDateTime& now);

} // namespace ArtistDiscovery

} // namespace zd
