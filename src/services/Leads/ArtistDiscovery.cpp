/*
 * Judges from a channel's texts and recent uploads whether it looks like a performing artist with
 * a published contact, and builds the search phrases to find such channels. evaluate() drops
 * sellers, promoters and beat channels by word tables, has read() collect identity words and
 * release titles, then checks date, audience and contacts before it scores the channel and writes
 * its reasons. Between calls only constant word tables and matchers are kept. The resulting
 * evidence goes to JSON through encode() and comes back through decode(), which refuses a text of
 * another shape.
 */
#include "services/Leads/ArtistDiscovery.h"

#include "services/Leads/KnownHosts.h"
#include "services/Leads/LeadIntelligence.h"
#include "services/Leads/StoredJson.h"
#include "services/TextLines.h"

#include <QLocale>

#include <algorithm>

namespace zd {

namespace {

    // Every table is compared with "contains" against lower-case text.
    const QStringList& sellerWords()
    {
        // One hit in the description is enough for evaluate() to drop the channel. As the match is
        // by substring, "купить бит" also hits "купить биты".
        static const QStringList words {
            QStringLiteral("buy beats"),     QStringLiteral("lease beats"),
            QStringLiteral("beat store"),    QString::fromLatin1(KnownHosts::beatStarsDomain),
            QString::fromLatin1(KnownHosts::traktrainDomain), QStringLiteral("продажа битов"),
            QStringLiteral("купить бит"),
        };
        return words;
    }

    const QStringList& promotionWords()
    {
        static const QStringList words {
            QStringLiteral("promotion channel"), QStringLiteral("music promotion"), QStringLiteral("record label"),
            QStringLiteral("fan channel"),       QStringLiteral("fan page"),        QStringLiteral("реакции"),
            QStringLiteral("промо канал"),
        };
        return words;
    }

    // Unlike the seller and promotion words, a single hit here drops nothing: sellsBeatsMostly()
    // weighs the number of such titles against all uploads.
    const QStringList& beatTitleWords()
    {
        static const QStringList words { QStringLiteral("type beat"), QStringLiteral("instrumental"),
                                         QStringLiteral("free beat") };
        return words;
    }

    // In table order: the reasons list the hits in this order.
    const QStringList& identityWords()
    {
        static const QStringList words {
            QStringLiteral("rapper"),      QStringLiteral("singer"),      QStringLiteral("vocalist"),
            QStringLiteral("recording artist"), QStringLiteral("independent artist"), QStringLiteral("рэпер"),
            QStringLiteral("исполнитель"), QStringLiteral("певец"),       QStringLiteral("певица"),
            QStringLiteral("rap artist"),  QStringLiteral("songwriter"),
        };
        return words;
    }

    // A title holding one of these counts as a release, which feeds the score, the name match and
    // the choice of the release link.
    const QStringList& releaseWords()
    {
        static const QStringList words {
            QStringLiteral("official video"), QStringLiteral("official music video"), QStringLiteral("official audio"),
            QStringLiteral("music video"),    QStringLiteral("visualizer"),           QStringLiteral("live performance"),
            QStringLiteral("live session"),   QStringLiteral("клип"),                 QStringLiteral("премьера"),
            QStringLiteral("musikvideo"),
        };
        return words;
    }

    // nameTokens() leaves these out because containsEvery() wants every token in the title: with
    // "official" kept, a channel that adds the word to its name would match only titles that hold
    // it too.
    const QStringList& nameStopWords()
    {
        static const QStringList words { QStringLiteral("official"), QStringLiteral("music"), QStringLiteral("vevo"),
                                         QStringLiteral("channel"), QStringLiteral("records") };
        return words;
    }

    // Looked up only in the line that holds the first e-mail address, not in the whole
    // description.
    const QStringList& invitationWords()
    {
        static const QStringList words {
            QStringLiteral("send beats"),      QStringLiteral("send me beats"), QStringLiteral("beat submissions"),
            QStringLiteral("beats to"),        QStringLiteral("присылайте биты"), QStringLiteral("присылай биты"),
            QStringLiteral("биты на"),
        };
        return words;
    }

    // Four search terms, each after a space and a minus sign.
    const QString exclusionTail = QStringLiteral(" -\"type beat\" -instrumental -tutorial -reaction");

    constexpr int recentTitleCount = 8;
    constexpr qint64 secondsPerDay = 86400;

    bool containsAny(const QString& lower, const QStringList& words)
    {
        return std::any_of(words.begin(), words.end(), [&lower](const QString& word) { return lower.contains(word); });
    }

    // The pieces of a lower-case name between characters that are neither letters nor digits,
    // longer than two characters and not a stop word. Counted in code points, so a letter outside
    // the basic plane is one letter.
    QStringList nameTokens(const QString& lowerName)
    {
        // "mc ника official" gives one token, "ника": "mc" is too short and "official" is a stop
        // word.
        QStringList tokens;
        QString piece;
        // Kept apart from piece.size(), which counts UTF-16 units and would give 2 for a letter
        // outside the basic plane.
        qsizetype length = 0;
        const auto finish = [&] {
            if (length > 2 && !nameStopWords().contains(piece))
                tokens.append(piece);
            piece.clear();
            length = 0;
        };
        for (const char32_t c : lowerName.toUcs4()) {
            if (QChar::isLetterOrNumber(c)) {
                piece.append(QString::fromUcs4(&c, 1));
                ++length;
            } else {
                finish();
            }
        }
        // The last piece has no separator behind it, so it is closed here. After a trailing
        // separator the piece is empty and the length test adds nothing.
        finish();
        return tokens;
    }

    bool containsEvery(const QString& lower, const QStringList& tokens)
    {
        return std::all_of(tokens.begin(), tokens.end(), [&lower](const QString& token) { return lower.contains(token); });
    }

    // Uploads without a date are passed over. The result is empty when no upload has one, and
    // evaluate() then drops the channel.
    std::optional<QDateTime> newestDate(const QList<ArtistUpload>& uploads)
    {
        std::optional<QDateTime> newest;
        for (const ArtistUpload& upload : uploads) {
            if (upload.publishedAt && (!newest || *upload.publishedAt > *newest))
                newest = upload.publishedAt;
        }
        return newest;
    }

    // Compares exact milliseconds, not calendar days, with the bound included: 90 days are 90 *
    // 86400 * 1000 = 7,776,000,000 ms, which needs 64 bits. A date later than `now` does not count
    // as recent.
    bool isRecent(const QDateTime& newest, const QDateTime& now, int days)
    {
        if (newest > now)
            return false;
        return newest.msecsTo(now) <= static_cast<qint64>(days) * secondsPerDay * 1000;
    }

    // The first line holding the address, as written.
    QString lineHolding(const QString& description, const QString& email)
    {
        // `email` must already be lower case, since only the line is lowered for the comparison.
        // The callback cannot end the scan, so the isEmpty() test is what keeps the first hit. The
        // result stays empty when no line holds the address.
        QString found;
        TextLines::forEachLine(description, [&](QStringView line) {
            if (found.isEmpty() && line.toString().toLower().contains(email))
                found = line.toString();
        });
        return found;
    }

    QString watchPage(const QString& videoID)
    {
        return QString::fromLatin1(KnownHosts::youtubeWatchPagePrefix) + videoID;
    }

    // An abbreviated date in the user's locale, without time.
    QString shortDate(const QDateTime& moment)
    {
        return QLocale().toString(moment.toLocalTime().date(), QStringLiteral("d MMM yyyy"));
    }

    QString decimal(qsizetype number)
    {
        return QString::number(number);
    }

    // What one channel's texts hold, before the rules that need the date, the audience and the
    // contacts.
    struct Reading {
        QStringList identityHits;
        QList<ArtistUpload> releases;
        // Releases whose title also holds every token of the channel's name; two of them can stand
        // in for a missing identity word.
        qsizetype nameMatchedReleases = 0;
    };

    Reading read(const QString& lowerDescription, const QString& lowerName, const QList<ArtistUpload>& uploads)
    {
        Reading reading;
        // Built on the first call and reused; the language makes this initialisation thread-safe,
        // so evaluate() may be entered from several threads.
        static const LeadIntelligence::TermMatchers identity(identityWords());
        reading.identityHits = identity.in(lowerDescription);
        const QStringList tokens = nameTokens(lowerName);
        for (const ArtistUpload& upload : uploads) {
            const QString title = upload.title.toLower();
            if (!containsAny(title, releaseWords()))
                continue;
            reading.releases.append(upload);
            // all_of is true for an empty list, so without the isEmpty() test a channel whose name
            // leaves no token, such as "Official Music", would have every release counted as a
            // name match.
            if (!tokens.isEmpty() && containsEvery(title, tokens))
                ++reading.nameMatchedReleases;
        }
        return reading;
    }

    // Half is already enough: 5 beat titles of 10 uploads count as a seller (2 * 5 >= 10), 4 of 10
    // do not. The test for more than zero keeps an empty list, where 0 >= 0 holds, from counting.
    bool sellsBeatsMostly(const QList<ArtistUpload>& uploads)
    {
        const auto beatTitles = std::count_if(uploads.begin(), uploads.end(), [](const ArtistUpload& upload) {
            return containsAny(upload.title.toLower(), beatTitleWords());
        });
        return beatTitles > 0 && 2 * beatTitles >= uploads.size();
    }

    QStringList reasonsFor(const Reading& reading, const QDateTime& newest, const QString& email, bool invitesBeats,
                           std::size_t contactCount, bool followersHidden)
    {
        QStringList reasons;
        reasons << QStringLiteral("Свежая публикация: ") + shortDate(newest);
        reasons << QStringLiteral("Музыкальных релизов среди последних публикаций: ") + decimal(reading.releases.size());
        if (!reading.identityHits.isEmpty())
            reasons << QStringLiteral("Описание канала: ") + reading.identityHits.join(QStringLiteral(", "));
        if (reading.nameMatchedReleases > 0)
            reasons << QStringLiteral("Имя канала совпадает с названиями релизов: ") + decimal(reading.nameMatchedReleases);
        if (!email.isEmpty())
            reasons << (invitesBeats ? QStringLiteral("Рядом с email есть приглашение присылать биты")
                                     : QStringLiteral("Email опубликован в описании канала; назначение нужно проверить"));
        reasons << QStringLiteral("Опубликованные способы связи и ссылки: ") + decimal(static_cast<qsizetype>(contactCount));
        // evaluate() lets a channel without a follower count past the audience limit, so the
        // reader is told here that the size was not checked.
        if (followersHidden)
            reasons << QStringLiteral("Число подписчиков скрыто — размер аудитории не проверен");
        reasons << QStringLiteral("Кандидат по текстовым признакам; проверьте, что канал принадлежит артисту");
        return reasons;
    }

    QString releaseURLOf(const Reading& reading, const QList<ArtistUpload>& uploads, const QString& profileURL)
    {
        // First in the order of the uploads list, which is not compared by date here.
        if (!reading.releases.isEmpty())
            return watchPage(reading.releases.first().videoID);
        if (!uploads.isEmpty())
            return watchPage(uploads.first().videoID);
        return profileURL;
    }

    // Evidence JSON: reading.

    std::optional<QStringList> stringList(const nlohmann::json& value)
    {
        if (!value.is_array())
            return std::nullopt;
        QStringList list;
        list.reserve(static_cast<qsizetype>(value.size()));
        // One element of another type refuses the whole list; it is not skipped. The type test
        // must come first, because get_ref throws on a mismatch.
        for (const nlohmann::json& element : value) {
            if (!element.is_string())
                return std::nullopt;
            list.append(QString::fromStdString(element.get_ref<const std::string&>()));
        }
        return list;
    }

    std::optional<QString> string(const nlohmann::json& value)
    {
        if (!value.is_string())
            return std::nullopt;
        return QString::fromStdString(value.get_ref<const std::string&>());
    }

    // The pointer leads into `object` and must not outlive it. Null means that the member is
    // missing; a member holding JSON null gives a valid pointer, which is why decode() also tests
    // "contacts" with is_null().
    const nlohmann::json* member(const nlohmann::json& object, const char* name)
    {
        const auto found = object.find(name);
        return found == object.end() ? nullptr : &*found;
    }

    nlohmann::ordered_json stringArray(const QStringList& list)
    {
        nlohmann::ordered_json array = nlohmann::ordered_json::array();
        for (const QString& text : list)
            array.push_back(text.toStdString());
        return array;
    }

} // namespace

// The evidence's stored form

QString ArtistEvidence::encode() const
{
    // ordered_json writes members in the order of insertion, where plain json would sort them by
    // name, so the order of these assignments is the stored order.
    nlohmann::ordered_json object;
    object["reasons"] = stringArray(reasons);
    object["recentTitles"] = stringArray(recentTitles);
    object["releaseURL"] = releaseURL.toStdString();
    object["emailSource"] = emailSource.toStdString();
    object["emailContext"] = emailContext.toStdString();
    object["invitesBeats"] = invitesBeats;
    if (contacts)
        object["contacts"] = PublishedContacts::toJson(*contacts);
    return StoredJson::write(object);
}

std::optional<ArtistEvidence> ArtistEvidence::decode(const QString& json)
{
    // The last argument turns parse exceptions off: broken text gives a discarded value, which is
    // not an object and is refused by the next test.
    const nlohmann::json document = nlohmann::json::parse(json.toStdString(), nullptr, false);
    if (!document.is_object())
        return std::nullopt;
    const auto* reasons = member(document, "reasons");
    const auto* titles = member(document, "recentTitles");
    const auto* release = member(document, "releaseURL");
    const auto* source = member(document, "emailSource");
    const auto* context = member(document, "emailContext");
    const auto* invites = member(document, "invitesBeats");
    // Has to precede the dereferences below. The boolean test also keeps get<bool>() from throwing
    // later.
    if (!reasons || !titles || !release || !source || !context || !invites || !invites->is_boolean())
        return std::nullopt;

    ArtistEvidence evidence;
    const auto reasonList = stringList(*reasons);
    const auto titleList = stringList(*titles);
    const auto releaseText = string(*release);
    const auto sourceText = string(*source);
    const auto contextText = string(*context);
    if (!reasonList || !titleList || !releaseText || !sourceText || !contextText)
        return std::nullopt;
    evidence.reasons = *reasonList;
    evidence.recentTitles = *titleList;
    evidence.releaseURL = *releaseText;
    evidence.emailSource = *sourceText;
    evidence.emailContext = *contextText;
    evidence.invitesBeats = invites->get<bool>();
    if (const auto* contacts = member(document, "contacts"); contacts && !contacts->is_null()) {
        evidence.contacts = PublishedContacts::fromJson(*contacts);
        // A list that is present but cannot be read refuses the whole evidence, while a missing or
        // null one leaves `contacts` unset and passes.
        if (!evidence.contacts)
            return std::nullopt;
    }
    return evidence;
}

// The rules

QStringList ArtistDiscovery::queries(const QString& style, const QString& language)
{
    // The style " drill " with "ru" gives first: drill клип -"type beat" -instrumental -tutorial
    // -reaction. The language is compared exactly, so "RU" gets the English suffixes.
    const QString trimmed = style.trimmed();
    QStringList suffixes;
    if (language == QLatin1String("ru"))
        suffixes = { QStringLiteral("клип"), QStringLiteral("премьера"), QStringLiteral("лайв") };
    else if (language == QLatin1String("de"))
        suffixes = { QStringLiteral("official video"), QStringLiteral("musikvideo"), QStringLiteral("live session") };
    else
        suffixes = { QStringLiteral("official music video"), QStringLiteral("official audio"),
                     QStringLiteral("live performance") };
    QStringList phrases;
    for (const QString& suffix : suffixes)
        phrases.append(trimmed + QLatin1Char(' ') + suffix + exclusionTail);
    return phrases;
}

std::optional<ArtistCandidate> ArtistDiscovery::evaluate(const DiscoveredProfile& profile,
                                                         const QList<ArtistUpload>& uploads,
                                                         const ArtistSearchOptions& options, const QDateTime& now)
{
    // Lowered copies serve the word tables only; the contacts and the e-mail line are taken from
    // profile.bio as written.
    const QString description = profile.bio.toLower();
    const QString name = profile.name.toLower();
    if (containsAny(description, sellerWords()) || containsAny(description, promotionWords()))
        return std::nullopt;
    // YouTube's automatically generated artist channels carry this suffix; the name is lower case
    // by now, so "- Topic" is caught.
    if (name.endsWith(QLatin1String(" - topic")))
        return std::nullopt;
    if (sellsBeatsMostly(uploads))
        return std::nullopt;

    const Reading reading = read(description, name, uploads);
    // An identity word passes even a channel without a single release. Without one, two releases
    // must hold the channel's name; one is not enough.
    if (reading.identityHits.isEmpty() && reading.nameMatchedReleases < 2)
        return std::nullopt;

    const std::optional<QDateTime> newest = newestDate(uploads);
    if (!newest || !isRecent(*newest, now, options.days))
        return std::nullopt;
    // The limit itself still passes, and so does a channel whose follower count is unknown.
    if (profile.followers && *profile.followers > options.maxFollowers)
        return std::nullopt;

    const QString aboutPage = profile.profileURL + QStringLiteral("/about");
    std::vector<PublishedContact> contacts = PublishedContacts::extract(profile.bio, aboutPage);
    if (contacts.empty())
        return std::nullopt;
    const auto firstEmail = std::find_if(contacts.begin(), contacts.end(), [](const PublishedContact& contact) {
        return contact.channel == QLatin1String("Email");
    });
    const QString email = firstEmail == contacts.end() ? QString() : firstEmail->value;
    if (options.emailOnly && email.isEmpty())
        return std::nullopt;

    const QString emailContext = email.isEmpty() ? QString() : lineHolding(profile.bio, email);
    // Without an e-mail the context is empty and hits no word, so the invitation points need a
    // published address.
    const bool invitesBeats = containsAny(emailContext.toLower(), invitationWords());
    // Releases give 8 points each, capped at 25: three give 24, four give 25. The lowest score is
    // 55, an identity word without releases (40 + 15); two name-matched releases without an
    // identity word give 56. The highest is 25 + 40 + 15 + 20 = 100.
    const int score = static_cast<int>(std::min<qsizetype>(8 * reading.releases.size(), 25)) + 40
        + (reading.identityHits.isEmpty() ? 0 : 15) + (invitesBeats ? 20 : 0);

    ArtistCandidate candidate;
    candidate.profile = profile;
    candidate.profile.lastActivityAt = newest;
    candidate.email = email;
    candidate.score = score;
    ArtistEvidence& evidence = candidate.evidence;
    evidence.reasons = reasonsFor(reading, *newest, email, invitesBeats, contacts.size(), !profile.followers);
    // first(n) requires n to be within the list, hence the minimum for channels with fewer than
    // eight uploads.
    for (const ArtistUpload& upload : uploads.first(std::min<qsizetype>(uploads.size(), recentTitleCount)))
        evidence.recentTitles.append(upload.title);
    evidence.releaseURL = releaseURLOf(reading, uploads, profile.profileURL);
    evidence.emailSource = email.isEmpty() ? QString() : aboutPage;
    evidence.emailContext = emailContext;
    evidence.invitesBeats = invitesBeats;
    // Moved only now, because reasonsFor() above still needs contacts.size().
    evidence.contacts = std::move(contacts);
    return candidate;
}

} // namespace zd
