#pragma once

#include "services/Cancellation.h"
#include "services/Leads/ArtistDiscovery.h"
#include "services/Leads/YouTubeLeadService.h"
#include "services/RecordPass.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

namespace zd {

class CloudAccount;
class Contact;
class GeneratedLead;
class LeadBlacklistEntry;
class LeadSearchSession;
class ModelContainer;
class ModelContext;

// What a radar search already knows, taken from the store at its start and grown after every lead
// it stores, so each channel is judged a duplicate by set look-ups alone.
struct RadarKnownSets {
    QSet<QString> ids;          // every lead's external id, of every provider
    QSet<QString> emails;       // leads' and contacts' e-mail addresses, lower case
    QSet<QString> identityKeys; // the profiles leads and contacts published
    QSet<QString> blacklisted;  // external ids excluded for the video platform

    // What the store holds, read a slice a turn of the event loop (RecordPass: a million
    // contacts' channel lists decoded in one turn held the window for seconds), again from the
    // start when a lead, a contact or a blacklist entry changed meanwhile, so the sets are those
    // of the store as the reading ends. None when `wanted` said no or the program is ending.
    static QCoro::Task<std::optional<RadarKnownSets>> gather(ModelContext& context, std::function<bool()> wanted,
                                                             RecordPass::Turn turn = {});

    // The candidate's channel, e-mail or a profile it published is known, or its channel excluded.
    bool holds(const ArtistCandidate& candidate) const;
    // Takes in what a stored candidate adds.
    void add(const ArtistCandidate& candidate);

private:
    void addLead(const GeneratedLead& lead);
    void addContact(const Contact& contact);
    void addBlacklisted(const LeadBlacklistEntry& entry);
    // One record's contacts at a time: the keys are what stays, the contacts themselves are not.
    void addKeys(const std::vector<PublishedContact>& contacts);
};

// One search of the artist radar: the discovery run over the relay, each qualified channel that
// is not known yet stored at once as a radar lead, one search record for the whole search.
//
// A search outlives the screen that started it: it holds the account's store while it runs and
// deletes itself (later) after its end. A screen follows it through a QPointer and the
// generation() it started, and drops what an earlier search reports. A search whose account
// changed (sign-out, another user) stops and writes nothing more. Main thread only.
class ArtistRadarSearch : public QObject {
    Q_OBJECT

public:
    // What a search talks to. The defaults are the application's; tests replace them.
    struct Environment {
        CloudAccount* account = nullptr; // null: CloudAccount::shared()
        YouTubeLeadService::Environment provider;
        std::function<QDateTime()> now;  // null: the system clock (the stored activity)
        RecordPass::Turn knownSetsTurn;  // how much of the known sets' reading a turn does
    };

    // Starts a search on the account's store as it is now and returns it at once, running.
    static ArtistRadarSearch* start(ArtistSearchOptions options, Environment environment);
    static ArtistRadarSearch* start(ArtistSearchOptions options);

    ~ArtistRadarSearch() override;

    // Unique per start() in this process, increasing.
    quint64 generation() const { return generation_; }
    const ArtistSearchOptions& options() const { return options_; }

    bool running() const { return running_; }
    // Stop was asked for; the search is still running until its next check.
    bool stopping() const { return cancellation_.isCancelled(); }
    int processed() const { return processed_; }
    int added() const { return added_; }
    const QString& message() const { return message_; }
    bool ended() const { return ended_; }
    // The search record; null once the search has ended.
    LeadSearchSession* session() const { return session_.get(); }

    void stop();

    // The radar lead a candidate of a search for `style` makes, its activity judged at `now`.
    static std::shared_ptr<GeneratedLead> leadFrom(const ArtistCandidate& candidate, const QString& style,
                                                   const QDateTime& now);

Q_SIGNALS:
    // running, stopping, processed, added or message changed.
    void changed();
    // The end state is set; the search deletes itself when control returns to the event loop.
    void finished();

private:
    struct Sink;

    ArtistRadarSearch(ArtistSearchOptions options, Environment environment, QObject* parent = nullptr);

    QCoro::Task<> run();
    QCoro::Task<> receive(std::optional<ArtistCandidate> candidate, int count);
    bool storedMeanwhile(const QString& externalID);
    void watchAccount();
    bool accountLeft() const;
    // The record while it is still in the store; a record deleted from the history is left alone.
    LeadSearchSession* liveSession() const;
    void finish(const QString& state, const std::optional<QString>& error, const QString& message);
    void end();

    ArtistSearchOptions options_;
    Environment environment_;
    CloudAccount& account_;
    std::shared_ptr<ModelContainer> container_;
    QUuid accountGeneration_;
    quint64 generation_;
    Cancellation cancellation_;
    std::optional<QCoro::Task<>> task_;

    std::shared_ptr<LeadSearchSession> session_;
    RadarKnownSets known_;
    qint64 duplicates_ = 0;
    qint64 withEmail_ = 0;

    bool running_ = true;
    int processed_ = 0;
    int added_ = 0;
    QString message_;
    bool ended_ = false;
};

} // namespace zd
