/*
 * Runs one radar search as a coroutine: it saves a search record, reads the store into look-up
 * sets, then lets the discovery hand each channel to receive(), which drops the known ones and
 * saves the rest as leads. The sets are complete before discovery starts and grow after each saved
 * lead, so a later candidate is also compared with earlier ones of the same run. Completion,
 * cancellation and failure all pass through finish(), which writes the outcome to the record, and
 * then end(), which lets the store go. Both receive() and finish() compare the account with the
 * one captured at construction before they write.
 */
#include "services/Leads/ArtistRadarSearch.h"

#include "models/LeadGeneratorModels.h"
#include "models/Models.h"
#include "platform/FileWork.h"
#include "services/Cloud/CloudAccount.h"
#include "services/Leads/ArtistRadar.h"
#include "services/Leads/LeadIntelligence.h"
#include "store/ModelContainer.h"
#include "store/ModelContext.h"

#include <utility>

namespace zd {

namespace {

    const QString searchingText = QStringLiteral("Ищем релизы и проверяем каналы…");
    const QString radarMode = QStringLiteral("Радар артистов");

    quint64 nextGeneration()
    {
        // Counted up before it is returned, so the first search gets 1 and 0 belongs to none.
        // There is no lock; the main-thread rule of the class covers it.
        static quint64 last = 0;
        return ++last;
    }

    // The callback the discovery run holds; freeing it releases the search's receiver.
    class ArtistCandidateSink {
    public:
        using Action = std::function<QCoro::Task<>(std::optional<ArtistCandidate>, int)>;
        explicit ArtistCandidateSink(Action action)
            : action(std::move(action))
        {
        }
        Action action;
    };

    // The order of the contacts decides, not the order of the channels: if a contact of the second
    // channel stands before one of the first, its link is returned. Empty when no contact matches.
    QString firstURL(const std::vector<PublishedContact>& contacts, std::initializer_list<const char*> channels)
    {
        for (const PublishedContact& contact : contacts) {
            for (const char* channel : channels) {
                if (contact.channel == QString::fromUtf8(channel))
                    return contact.url;
            }
        }
        return {};
    }

    // The first profile of a channel, else its first link of any kind: a post or a track found
    // before the profile does not stand for the person.
    QString profileURL(const std::vector<PublishedContact>& contacts, const char* channel)
    {
        for (const PublishedContact& contact : contacts) {
            // Compared as Latin-1, so only ASCII channel names fit here; firstURL() decodes UTF-8
            // because it is also given Cyrillic names.
            if (contact.channel == QLatin1String(channel) && LeadIntelligence::isProfileAddress(QUrl(contact.url)))
                return contact.url;
        }
        return firstURL(contacts, { channel });
    }

    std::optional<Timestamp> timestamp(const std::optional<QDateTime>& date)
    {
        // A missing date stays missing, so the lead's last activity is left without a value
        // instead of getting an invented one.
        if (!date)
            return std::nullopt;
        return Timestamp::fromDateTime(*date);
    }

    const std::vector<PublishedContact>& evidenceContacts(const ArtistCandidate& candidate)
    {
        // The function returns a reference, so the empty case needs an object that outlives the
        // call. A list that is present belongs to the candidate, and the result must not be used
        // after it.
        static const std::vector<PublishedContact> none;
        return candidate.evidence.contacts ? *candidate.evidence.contacts : none;
    }

    QString number(qint64 value)
    {
        return QString::number(value);
    }

    template <class T>
    qsizetype storedPositions(ModelContext& context)
    {
        // The range from 0 to 0 visits no record; only the returned number is wanted, and it
        // serves just as an estimate for reserving.
        return static_cast<qsizetype>(context.forEachBetween<T>(0, 0, [](const std::shared_ptr<T>&) {}));
    }

} // namespace

void RadarKnownSets::addKeys(const std::vector<PublishedContact>& contacts)
{
    if (contacts.empty())
        return;
    // One by one: unite() takes the larger set's table for the result, and the first contact's
    // few keys threw away the room made for a million.
    for (const QString& key : PublishedContacts::identityKeys(contacts))
        identityKeys.insert(key);
}

void RadarKnownSets::addLead(const GeneratedLead& lead)
{
    // No filter on provider, tag or exclusion: an excluded lead keeps its channel known even
    // without a blacklist entry.
    ids.insert(lead.externalID());
    if (!lead.email().isEmpty())
        emails.insert(lead.email().toLower());
    addKeys(ArtistRadar::publishedContacts(lead));
}

void RadarKnownSets::addContact(const Contact& contact)
{
    if (!contact.email().isEmpty())
        emails.insert(contact.email().toLower());
    addKeys(PublishedContacts::decode(contact.contactChannelsJSON()));
    // The Instagram field goes through the same extraction as a bio, so a profile held only there
    // still gives a key that can meet one a candidate published.
    addKeys(PublishedContacts::extract(contact.instagram(), QString()));
}

void RadarKnownSets::addBlacklisted(const LeadBlacklistEntry& entry)
{
    // Made once, because this runs for each blacklist entry in the store.
    static const QString youtube = rawValue(LeadProvider::YouTube);
    // The set keeps bare ids without their provider, so an entry of another platform must stay
    // out: the same text there could name somebody else.
    if (entry.providerRaw() == youtube)
        blacklisted.insert(entry.externalID());
}

QCoro::Task<std::optional<RadarKnownSets>> RadarKnownSets::gather(ModelContext& context, std::function<bool()> wanted,
                                                                  RecordPass::Turn turn)
{
    RadarKnownSets known;
    // Room for every record's keys first: a set of a million grown by one more moved its million
    // entries to a larger home in one insert, 0.4 s.
    const auto makeRoom = [&context, &known] {
        const qsizetype leads = storedPositions<GeneratedLead>(context);
        const qsizetype contacts = storedPositions<Contact>(context);
        // One id per lead, one e-mail per record and two profile keys per record: 1000 leads and
        // 500 contacts reserve 1000, 1500 and 3000 places. This is only an estimate; a set that
        // needs more still grows.
        known.ids.reserve(leads);
        known.emails.reserve(leads + contacts);
        known.identityKeys.reserve(2 * (leads + contacts));
    };
    makeRoom();
    RecordPass pass(turn);
    pass.over<GeneratedLead>([&known](const std::shared_ptr<GeneratedLead>& lead) {
            known.addLead(*lead);
            return true;
        })
        .over<Contact>([&known](const std::shared_ptr<Contact>& contact) {
            known.addContact(*contact);
            return true;
        })
        .over<LeadBlacklistEntry>([&known](const std::shared_ptr<LeadBlacklistEntry>& entry) {
            known.addBlacklisted(*entry);
            return true;
        });
    const auto restart = [&] {
        // A second reading must start from empty sets, or the keys of a record changed or deleted
        // meanwhile would remain. The swap also gives away the reserved room, so it has to be made
        // again.
        FileWork::release(std::exchange(known, {}));
        makeRoom();
    };
    // The callbacks refer to the sets in this coroutine's frame, so the reading is awaited here
    // and must not outlive it.
    QCoro::Task<bool> reading = RecordPass::run(std::move(pass), context, restart, std::move(wanted));
    if (!co_await reading)
        co_return std::nullopt;
    co_return known;
}

bool RadarKnownSets::holds(const ArtistCandidate& candidate) const
{
    // The cheap look-ups come first; the profile keys have to be built from the candidate's
    // contacts and are needed only when id and e-mail are both new. One shared key is enough to
    // make it known.
    const QString& id = candidate.profile.externalID;
    if (blacklisted.contains(id) || ids.contains(id))
        return true;
    if (!candidate.email.isEmpty() && emails.contains(candidate.email.toLower()))
        return true;
    return identityKeys.intersects(PublishedContacts::identityKeys(evidenceContacts(candidate)));
}

void RadarKnownSets::add(const ArtistCandidate& candidate)
{
    addKeys(evidenceContacts(candidate));
    ids.insert(candidate.profile.externalID);
    if (!candidate.email.isEmpty())
        emails.insert(candidate.email.toLower());
}

// Members are initialised in the order of their declaration: the environment has to precede the
// account, and the account has to precede the container and generation read from it. Those two are
// the snapshot accountLeft() compares with later.
ArtistRadarSearch::ArtistRadarSearch(ArtistSearchOptions options, Environment environment, QObject* parent)
    : QObject(parent)
    , options_(std::move(options))
    , environment_(std::move(environment))
    , account_(environment_.account ? *environment_.account : CloudAccount::shared())
    , container_(account_.container())
    , accountGeneration_(account_.generation())
    , generation_(nextGeneration())
    , message_(searchingText)
{
}

ArtistRadarSearch::~ArtistRadarSearch() = default;

ArtistRadarSearch* ArtistRadarSearch::start(ArtistSearchOptions options, Environment environment)
{
    auto* search = new ArtistRadarSearch(std::move(options), std::move(environment));
    // Connected before the run begins, so that an account change during its first suspension
    // already cancels it.
    search->watchAccount();
    // A QCoro task starts running as it is created, so signals sent before its first suspension
    // come too early for the caller to connect. Even a search that ends that soon is still a valid
    // object on return, because end() only schedules the deletion.
    search->task_.emplace(search->run());
    return search;
}

ArtistRadarSearch* ArtistRadarSearch::start(ArtistSearchOptions options)
{
    return start(std::move(options), Environment {});
}

void ArtistRadarSearch::watchAccount()
{
    // Either signal may come without a change that matters to this search, so both only trigger
    // the test. The connections are tied to this object and go away with it.
    const auto check = [this] {
        if (accountLeft())
            cancellation_.cancel();
    };
    connect(&account_, &CloudAccount::userChanged, this, check);
    connect(&account_, &CloudAccount::containerChanged, this, check);
}

bool ArtistRadarSearch::accountLeft() const
{
    // Any one difference is enough. A null container means there was no store at the start, or
    // that end() has already let it go.
    return !container_ || account_.generation() != accountGeneration_ || account_.container() != container_;
}

void ArtistRadarSearch::stop()
{
    // A repeated stop, or one after the end, changes nothing and therefore sends no signal.
    if (cancellation_.isCancelled() || ended_)
        return;
    cancellation_.cancel();
    Q_EMIT changed();
}

LeadSearchSession* ArtistRadarSearch::liveSession() const
{
    // The shared pointer keeps the object alive after the record is deleted, so holding it does
    // not prove that it may still be written.
    return session_ && !session_->isDeleted() ? session_.get() : nullptr;
}

QCoro::Task<> ArtistRadarSearch::run()
{
    try {
        // Thrown inside the try, so a start without a usable store goes through finish() and end()
        // like a stopped search.
        if (accountLeft())
            throw CancelledError();
        ModelContext& context = container_->mainContext();
        session_ = LeadSearchSession::create(LeadProvider::YouTube, radarMode, options_.style, QString());
        session_->setRequested(options_.limit);
        context.insert(session_);
        // Saved before the long reading, so the record exists even when the search ends before its
        // first channel.
        context.save();
        QCoro::Task<std::optional<RadarKnownSets>> gathering = RadarKnownSets::gather(
            context, [this] { return !accountLeft() && !cancellation_.isCancelled(); }, environment_.knownSetsTurn);
        std::optional<RadarKnownSets> known = co_await gathering;
        // A stop, a lost account and the end of the program all come back as no value, and are
        // treated alike as a cancellation.
        if (!known)
            throw CancelledError();
        known_ = std::move(*known);

        // The callback the discovery keeps only points at the sink, and everything the call takes
        // is a named local: on a failure the discovery's frame goes only after this scope has
        // unwound, and an owning copy held there was released twice.
        ArtistCandidateSink sink(
            [this](std::optional<ArtistCandidate> candidate, int count) { return receive(std::move(candidate), count); });
        const YouTubeLeadService::Receive receiver = [&sink](std::optional<ArtistCandidate> candidate, int count) {
            return sink.action(std::move(candidate), count);
        };
        const QString key;
        YouTubeLeadService provider(account_, environment_.provider);
        co_await provider.discoverArtists(options_, key, receiver, cancellation_);
        // Discovery can return normally after the account has changed; without this test the
        // message would announce a completed search.
        if (accountLeft())
            throw CancelledError();
        finish(QStringLiteral("Завершён"), std::nullopt,
               added_ == 0 ? QStringLiteral("Поиск завершён: новых подходящих кандидатов нет. Попробуйте другие слова, "
                                            "больший период или отключите фильтр email.")
                           : QStringLiteral("Сохранено новых артистов: ") + number(added_)
                       + QStringLiteral(". Послушайте релиз и проверьте контакт перед письмом."));
    } catch (const CancelledError&) {
        // Leads saved before the stop stay in the store, and the message tells how many there are.
        finish(QStringLiteral("Остановлен"), std::nullopt,
               QStringLiteral("Поиск остановлен. Сохранено кандидатов: ") + number(added_) + QLatin1Char('.'));
    } catch (const std::exception& error) {
        const QString description = describe(error);
        finish(QStringLiteral("Ошибка"), description,
               description + QStringLiteral(" Уже сохранено: ") + number(added_) + QLatin1Char('.'));
    }
    // Stands outside the handlers, so the clean-up is written once for all three outcomes.
    end();
}

QCoro::Task<> ArtistRadarSearch::receive(std::optional<ArtistCandidate> candidate, int count)
{
    // A search whose account went away writes nothing more; the run stops at its next check.
    if (accountLeft())
        throw CancelledError();
    // The count replaces the previous one, so the discovery has to pass a running total and not an
    // increment.
    processed_ = count;
    // This changes the record in the context only; it is saved along with the next stored lead or
    // in finish().
    if (LeadSearchSession* session = liveSession())
        session->setProcessed(count);
    Q_EMIT changed();
    // A call without a candidate reports progress and nothing else.
    if (!candidate)
        co_return;

    // The sets are asked first, because storedMeanwhile() walks through the store's leads and is
    // worth its cost only for a candidate they do not know.
    if (known_.holds(*candidate) || storedMeanwhile(candidate->profile.externalID)) {
        ++duplicates_;
        if (LeadSearchSession* session = liveSession())
            session->setDuplicates(duplicates_);
        co_return;
    }

    ModelContext& context = container_->mainContext();
    const QDateTime now = environment_.now ? environment_.now() : QDateTime::currentDateTime();
    context.insert(leadFrom(*candidate, options_.style, now));
    context.save();

    // Reached only when the save succeeded: if it throws, the candidate is neither added to the
    // sets nor counted.
    known_.add(*candidate);
    if (!candidate->email.isEmpty())
        ++withEmail_;
    ++added_;
    if (LeadSearchSession* session = liveSession()) {
        // The lead is already saved at this point; these totals follow with the next save, the
        // last of them in finish().
        session->setWithEmail(withEmail_);
        session->setNewLeads(added_);
        session->setFound(added_);
    }
    Q_EMIT changed();
}

bool ArtistRadarSearch::storedMeanwhile(const QString& externalID)
{
    // Another search (a radar shown afresh, a generator run) may have stored the channel since
    // this one took its sets.
    bool stored = false;
    container_->mainContext().forEach<GeneratedLead>([&](const GeneratedLead& lead) {
        // The callback cannot end the walk, so a match only spares the remaining comparisons.
        stored = stored || lead.externalID() == externalID;
    });
    return stored;
}

std::shared_ptr<GeneratedLead> ArtistRadarSearch::leadFrom(const ArtistCandidate& candidate, const QString& style,
                                                           const QDateTime& now)
{
    const DiscoveredProfile& profile = candidate.profile;
    const std::vector<PublishedContact>& contacts = evidenceContacts(candidate);
    // The lead is not in any context yet; receive() inserts it.
    auto lead = GeneratedLead::create(profile.name, LeadProvider::YouTube, profile.externalID);
    lead->setTypeRaw(rawValue(DiscoveredLeadType::Artist));
    lead->setTags(QString::fromUtf8(ArtistRadar::tag));
    lead->setProfileURL(profile.profileURL);
    lead->setYoutubeURL(profile.profileURL);
    lead->setBio(profile.bio);
    lead->setAvatarURL(profile.avatarURL);
    lead->setEmail(candidate.email);
    lead->setInstagram(profileURL(contacts, "Instagram"));
    lead->setTiktok(profileURL(contacts, "TikTok"));
    lead->setSoundCloudURL(profileURL(contacts, "SoundCloud"));
    lead->setWebsite(firstURL(contacts, { "Сайт / ссылка", "Все ссылки" }));
    lead->setFollowers(profile.followers);
    lead->setContentCount(profile.contentCount);
    lead->setLastActivityAt(timestamp(profile.lastActivityAt));
    lead->setDiscoveryQuery(style);
    lead->setDiscoveryURL(candidate.evidence.releaseURL);
    lead->setLeadScore(candidate.score);
    // Level and score come from one judgement at one moment, so the two stored values belong
    // together.
    const LeadIntelligence::Activity activity = LeadIntelligence::activity(profile.lastActivityAt, 0, 0, true, now);
    lead->setActivityRaw(rawValue(activity.level));
    lead->setActivityScore(activity.score);
    // The fields above hold a single link per channel; the encoded evidence keeps the full list,
    // which the known sets read back through ArtistRadar::publishedContacts().
    lead->setContactSourcesJSON(candidate.evidence.encode());
    return lead;
}

void ArtistRadarSearch::finish(const QString& state, const std::optional<QString>& error, const QString& message)
{
    // Set before the early return, so a screen gets the final text even when the record may not be
    // written.
    message_ = message;
    // The account's store is no longer this search's to write.
    if (accountLeft() || !session_)
        return;
    if (LeadSearchSession* session = liveSession()) {
        session->setStateRaw(state);
        if (error)
            session->setErrorMessage(*error);
        session->setCompletedAt(Timestamp::now());
    }
    // run() calls this from its handlers too, where an escaping exception would skip end() and the
    // search would never delete itself. A failed save therefore becomes the message.
    try {
        container_->mainContext().save();
    } catch (const std::exception& failure) {
        message_ = QStringLiteral("Не удалось сохранить: ") + describe(failure);
    }
}

void ArtistRadarSearch::end()
{
    // The end state is set before the signals go out, so a slot that asks running() or ended()
    // gets the final answer.
    running_ = false;
    ended_ = true;
    session_.reset();
    container_.reset();
    // The sets hold an entry for every stored contact and lead: freed on the pool, as the
    // context's records are.
    FileWork::release(std::exchange(known_, {}));
    Q_EMIT changed();
    Q_EMIT finished();
    // The coroutine calling this is owned by task_, a member of this object; deleting at once
    // would destroy its frame while it is still executing.
    deleteLater();
}

} // namespace zd
