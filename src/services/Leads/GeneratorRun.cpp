#include "services/Leads/GeneratorRun.h"

#include "models/LeadGeneratorModels.h"
#include "services/Cloud/CloudAccount.h"
#include "services/Leads/KnownHosts.h"
#include "services/Leads/LeadIntelligence.h"
#include "store/ModelContainer.h"
#include "store/ModelContext.h"

#include <QCoro/QCoroFuture>
#include <QRegularExpression>
#include <QSet>
#include <QUrl>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <bitset>
#include <cstring>
#include <vector>

namespace zd {

namespace {

    const QString fetchingText = QStringLiteral("Получаем данные…");
    const QString completedText = QStringLiteral("Поиск завершён. Результаты сохранены локально.");
    const QString stoppedText = QStringLiteral("Поиск остановлен. Уже найденные данные сохранены.");
    const QString errorPrefix = QStringLiteral("Ошибка: ");
    const QString completedState = QStringLiteral("Завершён");

    quint64 nextGeneration()
    {
        static quint64 last = 0;
        return ++last;
    }

    // Only links whose scheme is written in lower case.
    const QRegularExpression& linkExpression()
    {
        static const QRegularExpression expression(QStringLiteral("https?://[^\\s<>\"]+"),
                                                   QRegularExpression::UseUnicodePropertiesOption);
        return expression;
    }

    struct Links {
        QString website;   // the first link of any kind
        QString beatStars; // the last BeatStars link
    };

    // Whether the lower-case form of `text` contains the ASCII `domain`, without lowering a copy
    // of every link. Beyond ASCII only "İ" and the Kelvin sign lower to ASCII letters ("i", "k"),
    // which the domains asked about here do not hold, so lowering ASCII letters in place is the
    // same test.
    bool containsDomain(QStringView text, QLatin1StringView domain)
    {
        for (qsizetype start = 0; start + domain.size() <= text.size(); ++start) {
            qsizetype i = 0;
            while (i < domain.size()
                   && LeadIntelligence::asciiLower(text[start + i].unicode()) == char16_t(domain[i].unicode()))
                ++i;
            if (i == domain.size())
                return true;
        }
        return false;
    }

    Links linksIn(const QString& bio)
    {
        const QLatin1StringView beatStarsDomain(KnownHosts::beatStarsDomain);
        Links links;
        auto it = linkExpression().globalMatch(bio);
        while (it.hasNext()) {
            const QRegularExpressionMatch match = it.next();
            if (LeadIntelligence::isHostCutBySpace(bio, match.capturedStart(), match.capturedEnd()))
                continue;
            const QString text = match.captured(0);
            if (!QUrl(text, QUrl::StrictMode).isValid())
                continue;
            if (containsDomain(text, beatStarsDomain))
                links.beatStars = text;
            if (links.website.isEmpty())
                links.website = text;
        }
        return links;
    }

    int leadScore(const GeneratedLead& lead)
    {
        int score = 0;
        score += lead.email().isEmpty() ? 0 : 25;
        score += lead.instagram().isEmpty() ? 0 : 10;
        score += lead.website().isEmpty() ? 0 : 10;
        score += lead.beatStars().isEmpty() ? 0 : 5;
        score += lead.youtubeURL().isEmpty() ? 0 : 5;
        score += lead.activityScore() >= 70 ? 20 : 0;
        score += lead.confidence() >= 70 ? 20 : 0;
        return score;
    }

    // What the text rules find in one profile. Pure work on texts, done on the pool's threads.
    struct ProfileReading {
        QString email;     // the first address, lowered
        QString instagram; // the profile link
        LeadIntelligence::Classification kind;
        Links links;

        // Profiles with neither an address nor an Instagram link are not kept.
        bool kept() const { return !email.isEmpty() || !instagram.isEmpty(); }
    };

    ProfileReading readTexts(const DiscoveredProfile& profile)
    {
        ProfileReading reading;
        // Only the first address is kept; the rest of the text need not be searched.
        reading.email = LeadIntelligence::firstEmail(profile.bio).toLower();
        reading.instagram = LeadIntelligence::instagram(profile.bio);
        if (reading.kept()) {
            reading.kind = LeadIntelligence::classify(profile.name + QLatin1Char(' ') + profile.bio);
            reading.links = linksIn(profile.bio);
        }
        return reading;
    }

    std::shared_ptr<GeneratedLead> leadFrom(const DiscoveredProfile& profile, const ProfileReading& reading,
                                            const QDateTime& now)
    {
        auto lead = GeneratedLead::create(profile.name, LeadProvider::YouTube, profile.externalID);
        lead->setProfileURL(profile.profileURL);
        lead->setYoutubeURL(profile.profileURL);
        lead->setAvatarURL(profile.avatarURL);
        lead->setBio(profile.bio);
        lead->setFollowers(profile.followers);
        lead->setContentCount(profile.contentCount);
        lead->setDiscoveryQuery(profile.query);
        lead->setDiscoveryURL(profile.sourceURL);
        const LeadIntelligence::Classification& kind = reading.kind;
        lead->setTypeRaw(rawValue(kind.type));
        lead->setConfidence(kind.confidence);
        lead->setEmail(reading.email);
        lead->setInstagram(reading.instagram);
        lead->setBeatStars(reading.links.beatStars);
        lead->setWebsite(reading.links.website);
        const LeadIntelligence::Activity activity
            = LeadIntelligence::activity(profile.lastActivityAt, 0, 0, kind.type != DiscoveredLeadType::Unknown, now);
        lead->setActivityRaw(rawValue(activity.level));
        lead->setActivityScore(activity.score);
        lead->setLeadScore(leadScore(*lead));
        return lead;
    }

    // A profile read and made into a lead on a pool thread. The lead is a record of no context
    // yet: nothing else sees it until the main thread inserts it.
    struct MadeLead {
        std::shared_ptr<GeneratedLead> lead; // null: the profile has neither an address nor an Instagram link
        bool withEmail = false;
    };

    QList<MadeLead> makeSlice(const QList<DiscoveredProfile>& profiles, qsizetype begin, qsizetype end,
                              const QDateTime& now)
    {
        QList<MadeLead> made;
        made.reserve(end - begin);
        for (qsizetype i = begin; i < end; ++i) {
            const ProfileReading reading = readTexts(profiles[i]);
            made.append({ reading.kept() ? leadFrom(profiles[i], reading, now) : nullptr, !reading.email.isEmpty() });
        }
        return made;
    }

    // The profiles are read and made into leads on the pool's threads, a slice for each: a task
    // for each profile cost the pool more in its bookkeeping than the reading itself.
    std::vector<QFuture<QList<MadeLead>>> startMaking(const QList<DiscoveredProfile>& profiles, const QDateTime& now)
    {
        constexpr qsizetype smallestSlice = 64;
        const qsizetype threads = std::max(1, QThreadPool::globalInstance()->maxThreadCount());
        const qsizetype slices = std::clamp<qsizetype>(profiles.size() / smallestSlice, 1, threads);
        std::vector<QFuture<QList<MadeLead>>> making;
        for (qsizetype slice = 0; slice < slices; ++slice) {
            making.push_back(QtConcurrent::run(&makeSlice, profiles, profiles.size() * slice / slices,
                                               profiles.size() * (slice + 1) / slices, now));
        }
        return making;
    }

    // A sieve of ids by their last four characters (a platform's ids end in random ones): an id
    // that fails it is none of the run's, known without hashing it whole. One that passes may
    // still be none.
    class IdSieve {
    public:
        void add(QStringView id) { bits_.set(slot(id)); }
        bool mayHold(QStringView id) const { return bits_.test(slot(id)); }

    private:
        static constexpr int slotBits = 14;
        static std::size_t slot(QStringView id)
        {
            if (id.size() < 4)
                return std::size_t(id.size());
            quint64 tail = 0;
            std::memcpy(&tail, id.utf16() + id.size() - 4, sizeof tail);
            return std::size_t((tail * 0x9E3779B97F4A7C15ULL) >> (64 - slotBits));
        }
        std::bitset<std::size_t(1) << slotBits> bits_;
    };

    // Which of the run's ids the context already holds as "YouTube" leads, in one pass over the
    // leads: each lead's id is looked up in the (small) set of the run's ids, read in place.
    QSet<QString> storedYouTubeIDs(ModelContext& context, const QList<DiscoveredProfile>& profiles)
    {
        static const QString youtube = rawValue(LeadProvider::YouTube);
        QSet<QString> wanted;
        wanted.reserve(profiles.size());
        IdSieve sieve;
        for (const DiscoveredProfile& profile : profiles) {
            wanted.insert(profile.externalID);
            sieve.add(profile.externalID);
        }
        QSet<QString> stored;
        context.forEach<GeneratedLead>([&](const GeneratedLead& lead) {
            const auto* id = lead.valueAs<QString>(GeneratedLead::f_externalID);
            if (!id || !sieve.mayHold(*id) || !wanted.contains(*id))
                return;
            const auto* provider = lead.valueAs<QString>(GeneratedLead::f_providerRaw);
            if (provider && *provider == youtube)
                stored.insert(*id);
        });
        return stored;
    }

} // namespace

GeneratorRun::GeneratorRun(Parameters parameters, Environment environment, QObject* parent)
    : QObject(parent)
    , parameters_(std::move(parameters))
    , environment_(std::move(environment))
    , account_(environment_.account ? *environment_.account : CloudAccount::shared())
    , container_(account_.container())
    , accountGeneration_(account_.generation())
    , generation_(nextGeneration())
    , limit_(parameters_.limit)
    , message_(fetchingText)
{
    parameters_.input = parameters_.input.trimmed();
}

GeneratorRun::~GeneratorRun() = default;

GeneratorRun* GeneratorRun::start(Parameters parameters, Environment environment)
{
    auto* run = new GeneratorRun(std::move(parameters), std::move(environment));
    run->watchAccount();
    run->task_.emplace(run->run());
    return run;
}

GeneratorRun* GeneratorRun::start(Parameters parameters)
{
    return start(std::move(parameters), Environment {});
}

void GeneratorRun::watchAccount()
{
    const auto check = [this] {
        if (accountLeft())
            cancellation_.cancel();
    };
    connect(&account_, &CloudAccount::userChanged, this, check);
    connect(&account_, &CloudAccount::containerChanged, this, check);
}

bool GeneratorRun::accountLeft() const
{
    return !container_ || account_.generation() != accountGeneration_ || account_.container() != container_;
}

void GeneratorRun::stop()
{
    cancellation_.cancel();
    if (!running_)
        return;
    running_ = false;
    Q_EMIT changed();
}

void GeneratorRun::setProcessed(int count)
{
    processed_ = count;
    Q_EMIT changed();
}

std::optional<QDateTime> GeneratorRun::publicationBound() const
{
    if (parameters_.period == 0)
        return std::nullopt;
    // Calendar days in local time: "1 day" is the same time of the previous day, also across a
    // daylight-saving change.
    const QDateTime now = environment_.now ? environment_.now() : QDateTime::currentDateTime();
    return now.toLocalTime().addDays(-parameters_.period);
}

QCoro::Task<QList<DiscoveredProfile>> GeneratorRun::collect(YouTubeLeadService& provider)
{
    const auto progress = [this](int count) -> QCoro::Task<> {
        setProcessed(count);
        co_return;
    };
    if (parameters_.mode == Mode::comments)
        co_return co_await provider.comments(parameters_.input, parameters_.limit, QString(), progress, cancellation_);
    co_return co_await provider.search(parameters_.input, parameters_.limit, publicationBound(), QString(), progress,
                                       cancellation_);
}

QCoro::Task<> GeneratorRun::run()
{
    try {
        if (accountLeft())
            throw CancelledError();
        YouTubeLeadService provider(account_, environment_.provider);
        const QList<DiscoveredProfile> profiles = co_await collect(provider);
        cancellation_.throwIfCancelled();
        // The account may have changed without a signal this run saw (a sign-out by refresh).
        if (accountLeft())
            throw CancelledError();

        const bool comments = parameters_.mode == Mode::comments;
        std::optional<QString> saveError;
        try {
            QCoro::Task<> persisting = persist(profiles, rawValue(parameters_.mode),
                                               comments ? QString() : parameters_.input,
                                               comments ? parameters_.input : QString());
            co_await persisting;
        } catch (const CancelledError&) {
            throw;
        } catch (const std::exception& error) {
            saveError = describe(error);
        }
        found_ = static_cast<int>(profiles.size());
        processed_ = std::max(processed_, found_);
        // What did not reach the disk is not reported as saved.
        end(saveError ? errorPrefix + *saveError : completedText);
    } catch (const CancelledError&) {
        end(stoppedText);
    } catch (const std::exception& error) {
        end(errorPrefix + describe(error));
    }
}

void GeneratorRun::end(const QString& message)
{
    running_ = false;
    message_ = message;
    ended_ = true;
    // The store is the account's; a run that has ended keeps nothing of it.
    container_.reset();
    Q_EMIT changed();
    Q_EMIT finished();
    deleteLater();
}

QCoro::Task<> GeneratorRun::persist(QList<DiscoveredProfile> profiles, QString mode, QString query, QString url)
{
    // The store is the run's own (`container_`) until its end, whatever the account does.
    QCoro::Task<> persisting = persist(container_->mainContext(), std::move(profiles), std::move(mode),
                                       std::move(query), std::move(url), limit_, processed_,
                                       [this] { return !accountLeft(); });
    co_await persisting;
}

QCoro::Task<> GeneratorRun::persist(ModelContext& context, QList<DiscoveredProfile> profiles, QString mode,
                                    QString query, QString url, int requested, int processed,
                                    std::function<bool()> wanted)
{
    // One moment for the whole list: reading the local time per lead is not free.
    const QDateTime now = QDateTime::currentDateTime();
    // The profiles are made into leads on the pool's threads while the stored leads are looked
    // through here; the leads are looked through again if any were stored, taken away or
    // changed meanwhile (a sync, another run).
    std::vector<QFuture<QList<MadeLead>>> making = startMaking(profiles, now);
    const EntityInfo& leads = GeneratedLead::entityInfo();
    const auto revisions = [&] { return std::pair(context.membershipRevision(leads), context.contentRevision(leads)); };
    const auto lookedThrough = revisions();
    QSet<QString> stored = storedYouTubeIDs(context, profiles);
    QList<MadeLead> made;
    made.reserve(profiles.size());
    for (QFuture<QList<MadeLead>>& slice : making)
        made.append(co_await slice);
    if (wanted && !wanted())
        throw CancelledError();
    if (revisions() != lookedThrough)
        stored = storedYouTubeIDs(context, profiles);

    auto session = LeadSearchSession::create(LeadProvider::YouTube, mode, query, url);
    session->setRequested(requested);
    session->setProcessed(processed);
    qint64 newLeads = 0;
    qint64 duplicates = 0;
    qint64 withEmail = 0;
    for (qsizetype i = 0; i < profiles.size(); ++i) {
        if (made[i].withEmail)
            ++withEmail;
        if (!made[i].lead)
            continue;
        if (stored.contains(profiles[i].externalID)) {
            ++duplicates;
            continue;
        }
        context.insert(made[i].lead);
        ++newLeads;
    }

    session->setFound(newLeads);
    session->setNewLeads(newLeads);
    session->setDuplicates(duplicates);
    session->setWithEmail(withEmail);
    session->setStateRaw(completedState);
    session->setCompletedAt(Timestamp::now());
    context.insert(session);
    context.save();
}

} // namespace zd
