/*
 * Describes the lead generator's records as field lists, one X(type, getter, setter, default) row
 * per field, which ZD_RECORD_BODY turns into each class's members. All three classes pass the
 * empty to-one and to-many lists, so they refer to other data by plain ids and strings. Choices
 * are kept as raw strings, and type() maps one of them back to its enum.
 */
#pragma once

// The three record types of the lead generator. They stay in the device's store and are never synced.

#include "models/Models.h"

namespace zd {

// Keep // comments out of the rows: the backslashes join the lines before comments are stripped,
// so one would swallow the rest of the list. The optional counts start absent, which keeps "not
// known" apart from a real 0, while the scores start at 0. contactSourcesJSON starts as "{}"
// because an empty string is not valid JSON. crmContactID is a bare optional id, not a
// relationship.
#define ZD_LEAD_FIELDS(X)                                           \
    X(QUuid, id, setId, newId())                                    \
    X(QString, name, setName, QString())                            \
    X(QString, typeRaw, setTypeRaw, QStringLiteral("Не определено")) \
    X(QString, providerRaw, setProviderRaw, QStringLiteral("YouTube")) \
    X(QString, externalID, setExternalID, QString())                \
    X(QString, profileURL, setProfileURL, QString())                \
    X(QString, avatarURL, setAvatarURL, QString())                  \
    X(QString, bio, setBio, QString())                              \
    X(OptInt, followers, setFollowers, std::nullopt)                \
    X(OptInt, following, setFollowing, std::nullopt)                \
    X(OptInt, contentCount, setContentCount, std::nullopt)          \
    X(OptDate, lastActivityAt, setLastActivityAt, std::nullopt)     \
    X(qint64, activityScore, setActivityScore, 0)                   \
    X(qint64, leadScore, setLeadScore, 0)                           \
    X(qint64, confidence, setConfidence, 0)                         \
    X(QString, activityRaw, setActivityRaw, QStringLiteral("Недостаточно данных")) \
    X(QString, email, setEmail, QString())                          \
    X(QString, instagram, setInstagram, QString())                  \
    X(QString, tiktok, setTiktok, QString())                        \
    X(QString, website, setWebsite, QString())                      \
    X(QString, beatStars, setBeatStars, QString())                  \
    X(QString, soundCloudURL, setSoundCloudURL, QString())          \
    X(QString, youtubeURL, setYoutubeURL, QString())                \
    X(QString, geniusURL, setGeniusURL, QString())                  \
    X(QString, contactSourcesJSON, setContactSourcesJSON, QStringLiteral("{}")) \
    X(QString, discoveryQuery, setDiscoveryQuery, QString())        \
    X(QString, discoveryURL, setDiscoveryURL, QString())            \
    X(Timestamp, discoveredAt, setDiscoveredAt, now())              \
    X(Timestamp, updatedAt, setUpdatedAt, now())                    \
    X(OptUuid, crmContactID, setCrmContactID, std::nullopt)         \
    X(bool, isBlacklisted, setIsBlacklisted, false)                 \
    X(QString, tags, setTags, QString())

// A lead found at one provider, identified there by externalID, with its own id for the store. A
// new lead's typeRaw is the string of DiscoveredLeadType::Unknown, so type() gives Unknown until
// another type is set. The match is exact: "Рэпер" gives Rapper, while "рэпер" gives Unknown.
class GeneratedLead final : public Record {
    ZD_RECORD_BODY(GeneratedLead, ZD_LEAD_FIELDS, ZD_NO_TO_ONE, ZD_NO_TO_MANY)
    static std::shared_ptr<GeneratedLead> create(const QString& name, LeadProvider provider, const QString& externalID);
    // The type whose raw value equals typeRaw exactly, else Unknown.
    DiscoveredLeadType type() const;
};

// The counters start at 0 and completedAt starts absent. cursor and processedIDsJSON keep the
// search's position and handled ids in the record itself; the latter starts as "[]", an empty JSON
// array, so it parses from the start. stateRaw has no matching table in Enums.h, so its strings
// must be kept consistent by hand.
#define ZD_SESSION_FIELDS(X)                                        \
    X(QUuid, id, setId, newId())                                    \
    X(QString, providerRaw, setProviderRaw, QStringLiteral("YouTube")) \
    X(QString, mode, setMode, QString())                            \
    X(QString, query, setQuery, QString())                          \
    X(QString, sourceURL, setSourceURL, QString())                  \
    X(QString, stateRaw, setStateRaw, QStringLiteral("Выполняется")) \
    X(Timestamp, createdAt, setCreatedAt, now())                    \
    X(Timestamp, updatedAt, setUpdatedAt, now())                    \
    X(OptDate, completedAt, setCompletedAt, std::nullopt)           \
    X(qint64, processed, setProcessed, 0)                           \
    X(qint64, requested, setRequested, 0)                           \
    X(qint64, found, setFound, 0)                                   \
    X(qint64, newLeads, setNewLeads, 0)                             \
    X(qint64, duplicates, setDuplicates, 0)                         \
    X(qint64, withEmail, setWithEmail, 0)                           \
    X(qint64, apiRequests, setApiRequests, 0)                       \
    X(QString, cursor, setCursor, QString())                        \
    X(QString, processedIDsJSON, setProcessedIDsJSON, QStringLiteral("[]")) \
    X(QString, errorMessage, setErrorMessage, QString())

// One search run with its input, progress and outcome. create() takes only the input; the counters
// and the error message are filled through the setters.
class LeadSearchSession final : public Record {
    ZD_RECORD_BODY(LeadSearchSession, ZD_SESSION_FIELDS, ZD_NO_TO_ONE, ZD_NO_TO_MANY)
    static std::shared_ptr<LeadSearchSession> create(LeadProvider provider, const QString& mode, const QString& query,
                                                     const QString& sourceURL);
};

// Unlike the two lists above, providerRaw defaults to an empty string, which matches no
// LeadProvider case, so an entry needs its provider set. There is no updatedAt here.
#define ZD_BLACKLIST_FIELDS(X)                                      \
    X(QUuid, id, setId, newId())                                    \
    X(QString, providerRaw, setProviderRaw, QString())              \
    X(QString, externalID, setExternalID, QString())                \
    X(QString, name, setName, QString())                            \
    X(QString, reason, setReason, QString())                        \
    X(Timestamp, createdAt, setCreatedAt, now())

// Names a blocked profile by provider and externalID rather than by a lead's id, so the entry does
// not depend on a GeneratedLead record. The isBlacklisted flag on a lead is a separate field, and
// nothing in these lists ties the two together. create() takes no reason; setReason() supplies it.
class LeadBlacklistEntry final : public Record {
    ZD_RECORD_BODY(LeadBlacklistEntry, ZD_BLACKLIST_FIELDS, ZD_NO_TO_ONE, ZD_NO_TO_MANY)
    static std::shared_ptr<LeadBlacklistEntry> create(LeadProvider provider, const QString& externalID, const QString& name);
};

} // namespace zd
