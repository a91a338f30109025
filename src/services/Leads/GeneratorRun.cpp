#include "services/Leads/GeneratorRun.h"

#include "models/LeadGeneratorModels.h"
#include "services/Cloud/CloudAccount.h"
#include "services/Leads/KnownHosts.h"
#include "services/Leads/LeadIntelligence.h"
#include "store/ModelContainer.h"
#include "store/ModelContext.h"

#include <QRegularExpression>
#include <QSet>
#include <QUrl>

#include <algorithm>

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
        const auto lowered = [](char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + (u'a' - u'A')) : c; };
        for (qsizetype start = 0; start + domain.size() <= text.size(); ++start) {
            qsizetype i = 0;
            while (i < domain.size() && lowered(text[start + i].unicode()) == char16_t(domain[i].unicode()))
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

    std::shared_ptr<GeneratedLead> leadFrom(const DiscoveredProfile& profile, const QString& email,
                                            const QString& instagram, const QDateTime& now)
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
        const LeadIntelligence::Classification kind = LeadIntelligence::classify(profile.name + QLatin1Char(' ') + profile.bio);
        lead->setTypeRaw(rawValue(kind.type));
        lead->setConfidence(kind.confidence);
        lead->setEmail(email);
        lead->setInstagram(instagram);
        const Links links = linksIn(profile.bio);
        lead->setBeatStars(links.beatStars);
        lead->setWebsite(links.website);
        const LeadIntelligence::Activity activity
            = LeadIntelligence::activity(profile.lastActivityAt, 0, 0, kind.type != DiscoveredLeadType::Unknown, now);
        lead->setActivityRaw(rawValue(activity.level));
        lead->setActivityScore(activity.score);
        lead->setLeadScore(leadScore(*lead));
        return lead;
    }

    // Which of the run's ids the context already holds as "YouTube" leads, in one pass over the
    // leads: each lead's id is looked up in the (small) set of the run's ids, read in place.
    QSet<QString> storedYouTubeIDs(ModelContext& context, const QList<DiscoveredProfile>& profiles)
    {
        static const QString youtube = rawValue(LeadProvider::YouTube);
        QSet<QString> wanted;
        wanted.reserve(profiles.size());
        for (const DiscoveredProfile& profile : profiles)
            wanted.insert(profile.externalID);
        QSet<QString> stored;
        context.forEach<GeneratedLead>([&](const GeneratedLead& lead) {
            const auto* id = std::get_if<QString>(&lead.value(GeneratedLead::f_externalID));
            if (!id || !wanted.contains(*id))
                return;
            const auto* provider = std::get_if<QString>(&lead.value(GeneratedLead::f_providerRaw));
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
            persist(profiles, rawValue(parameters_.mode), comments ? QString() : parameters_.input,
                    comments ? parameters_.input : QString());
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

void GeneratorRun::persist(const QList<DiscoveredProfile>& profiles, const QString& mode, const QString& query,
                           const QString& url)
{
    persist(container_->mainContext(), profiles, mode, query, url, limit_, processed_);
}

void GeneratorRun::persist(ModelContext& context, const QList<DiscoveredProfile>& profiles, const QString& mode,
                           const QString& query, const QString& url, int requested, int processed)
{
    auto session = LeadSearchSession::create(LeadProvider::YouTube, mode, query, url);
    session->setRequested(requested);
    session->setProcessed(processed);

    const QSet<QString> stored = storedYouTubeIDs(context, profiles);
    // One moment for the whole list: reading the local time per lead is not free.
    const QDateTime now = QDateTime::currentDateTime();
    qint64 newLeads = 0;
    qint64 duplicates = 0;
    qint64 withEmail = 0;
    for (const DiscoveredProfile& profile : profiles) {
        // Only the first address is kept; the rest of the text need not be searched.
        const QString email = LeadIntelligence::firstEmail(profile.bio).toLower();
        if (!email.isEmpty())
            ++withEmail;
        const QString instagram = LeadIntelligence::instagram(profile.bio);
        if (email.isEmpty() && instagram.isEmpty())
            continue;
        if (stored.contains(profile.externalID)) {
            ++duplicates;
            continue;
        }
        context.insert(leadFrom(profile, email, instagram, now));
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
