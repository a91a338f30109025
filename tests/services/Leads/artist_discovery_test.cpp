/*
 * Checks how a channel and its uploads become a scored artist candidate, which search phrases a
 * style gives per language, and how a candidate's evidence is written to JSON and read back. The
 * evaluation tests take a Channel that passes with the lowest score expected here, alter it, and
 * let judge() hand its profile, uploads and options to ArtistDiscovery::evaluate with a fixed
 * clock. The outcome is no candidate, or one whose score and evidence are compared. The JSON tests
 * take evidence through encode and decode and give decode texts it must refuse.
 */
#include "services/Leads/ArtistDiscovery.h"

#include <gtest/gtest.h>

#include <functional>

using namespace zd;

namespace {

// A fixed moment instead of the system clock, passed on to evaluate, so an age can be set to the
// exact second and the window's edge stays put.
const QDateTime now(QDate(2025, 1, 15), QTime(12, 0), Qt::UTC);

QDateTime before(qint64 seconds)
{
    return now.addSecs(-seconds);
}

constexpr qint64 day = 86400;

// One channel as the run hands it to the rules. The base passes with the smallest score: an
// identity word, one upload from yesterday that is no release, a hidden audience and an e-mail.
struct Channel {
    // The initializer runs again for each Channel built, so a case that edits its profile leaves
    // the next case's base as it was.
    DiscoveredProfile profile = [] {
        DiscoveredProfile profile;
        profile.name = QStringLiteral("Kira Holt");
        profile.externalID = QStringLiteral("UCkira");
        profile.profileURL = QStringLiteral("https://www.youtube.com/channel/UCkira");
        // The line break matters: the invitation rule and the quoted context look at the e-mail's
        // own line, not at the whole text. The address has capitals because the candidate's e-mail
        // is expected in lower case while the context keeps the spelling.
        profile.bio = QStringLiteral("independent artist from Leeds\nBooking: Kira.Holt@example.com");
        profile.query = QStringLiteral("drill");
        return profile;
    }();
    QList<ArtistUpload> uploads { { QStringLiteral("studio vlog"), before(day), QStringLiteral("vid00000001") } };
    ArtistSearchOptions options = [] {
        ArtistSearchOptions options;
        options.style = QStringLiteral("drill");
        // The boundary cases are measured against these two limits: 90 x 86400 = 7776000 seconds
        // still passes and 7776001 does not; 100000 followers pass and 100001 do not.
        options.days = 90;
        options.maxFollowers = 100000;
        return options;
    }();

    std::optional<ArtistCandidate> judge() const { return ArtistDiscovery::evaluate(profile, uploads, options, now); }
};

// Gives the uploads one common age and numbers their ids by position, since size() is read before
// the push: the first is vid0, the second vid1.
QList<ArtistUpload> titled(const QStringList& titles, qint64 age = day)
{
    QList<ArtistUpload> uploads;
    for (const QString& title : titles)
        uploads.push_back({ title, before(age), QStringLiteral("vid") + QString::number(uploads.size()) });
    return uploads;
}

TEST(ArtistDiscoveryEvaluate, EachRuleFromBothSides)
{
    struct Case {
        const char* name;
        std::function<void(Channel&)> change;
        std::optional<int> score;  // none: no candidate
    };
    // The expected scores add up from parts. The base gives 55, an invitation on the e-mail's own
    // line adds 20 for 75, and a release adds 8, up to 25 in total: three give 55 + 24 = 79.
    // Several rows sit on both sides of a limit: two beat titles among four uploads, a half, drop
    // the channel, while two among five, 40 percent, leave it at 55.
    const std::vector<Case> cases {
        { "the base", [](Channel&) {}, 55 },
        { "a seller word in other letter case",
          [](Channel& c) { c.profile.bio += QStringLiteral("\nBeat Store open"); }, std::nullopt },
        { "a store's domain", [](Channel& c) { c.profile.bio += QStringLiteral(" beatstars.com/kira"); }, std::nullopt },
        { "a promotion word in other letter case",
          [](Channel& c) { c.profile.bio += QStringLiteral("\nRecord Label: Kira Music"); }, std::nullopt },
        { "a topic channel", [](Channel& c) { c.profile.name = QStringLiteral("Someone - Topic"); }, std::nullopt },
        { "two type beats of four uploads",
          [](Channel& c) { c.uploads = titled({ "a", "Dark type beat", "Free Beat 2", "b" }); }, std::nullopt },
        { "two type beats of five uploads",
          [](Channel& c) { c.uploads = titled({ "a", "Dark type beat", "Free Beat 2", "b", "c" }); }, 55 },
        { "an instrumental as the only upload",
          [](Channel& c) { c.uploads = titled({ "Night (Instrumental)" }); }, std::nullopt },
        { "the invitation on the e-mail's line",
          [](Channel& c) { c.profile.bio = QStringLiteral("independent artist\nsend beats to kira.holt@example.com"); }, 75 },
        { "the invitation on another line",
          [](Channel& c) { c.profile.bio = QStringLiteral("independent artist, send beats\nkira.holt@example.com"); }, 55 },
        { "four releases and an identity word (8 x 4 is cut to 25)",
          [](Channel& c) {
              // Four releases would add 32, but the cut at 25 gives 55 + 25 = 80. The last title
              // shows that a Russian release word counts like the English ones.
              c.uploads = titled({ "A (Official Video)", "B (Official Audio)", "C (Visualizer)", "D клип" });
          },
          80 },
        { "three releases", [](Channel& c) { c.uploads = titled({ "A (Official Video)", "B (Music Video)", "C клип" }); }, 79 },
        { "two releases holding every name token, no identity word",
          [](Channel& c) {
              c.profile.bio = QStringLiteral("Booking: kira.holt@example.com");
              // Capitals in one title and a reversed name with a comma in the other still match,
              // so the name is compared token by token, without regard to case or order. Two
              // releases give 16, and 56 - 16 leaves 40: 15 less than the base with its identity
              // word.
              c.uploads = titled({ "KIRA HOLT - Rain (Official Video)", "Holt, Kira - Glow (Official Audio)" });
          },
          56 },
        { "one such release, no identity word",
          [](Channel& c) {
              c.profile.bio = QStringLiteral("Booking: kira.holt@example.com");
              // There are two releases here as well, but one title lacks the name, and a single
              // match does not make up for the missing identity word.
              c.uploads = titled({ "Kira Holt - Rain (Official Video)", "Rain (Official Audio)" });
          },
          std::nullopt },
        { "a name of short pieces and stop words has no tokens",
          [](Channel& c) {
              // Both titles repeat the whole name, yet it yields nothing to compare: MC is too
              // short and the other two are stop words. An empty token list must not count as
              // found in a title, or this channel would pass.
              c.profile.name = QStringLiteral("MC Official Music");
              c.profile.bio = QStringLiteral("Booking: kira.holt@example.com");
              c.uploads = titled({ "MC Official Music - A (Official Video)", "MC Official Music - B (Official Audio)" });
          },
          std::nullopt },
        { "the newest upload exactly the window old",
          [](Channel& c) { c.uploads = titled({ "vlog" }, 90 * day); }, 55 },
        { "one second older", [](Channel& c) { c.uploads = titled({ "vlog" }, 90 * day + 1); }, std::nullopt },
        { "the newest upload after now", [](Channel& c) { c.uploads = titled({ "vlog" }, -1); }, std::nullopt },
        { "an old upload and a recent one",
          [](Channel& c) { c.uploads = titled({ "old" }, 400 * day) + titled({ "new" }, 2 * day); }, 55 },
        { "no dated upload", [](Channel& c) { c.uploads[0].publishedAt.reset(); }, std::nullopt },
        { "no uploads", [](Channel& c) { c.uploads.clear(); }, std::nullopt },
        { "followers equal to the cap", [](Channel& c) { c.profile.followers = 100000; }, 55 },
        { "one follower more", [](Channel& c) { c.profile.followers = 100001; }, std::nullopt },
        { "no contact at all", [](Channel& c) { c.profile.bio = QStringLiteral("independent artist from Leeds"); },
          std::nullopt },
        { "only Instagram", [](Channel& c) { c.profile.bio = QStringLiteral("independent artist\nIG: @kira.holt"); }, 55 },
        { "only Instagram with e-mail only",
          [](Channel& c) {
              c.profile.bio = QStringLiteral("independent artist\nIG: @kira.holt");
              c.options.emailOnly = true;
          },
          std::nullopt },
        { "an e-mail with e-mail only", [](Channel& c) { c.options.emailOnly = true; }, 55 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Channel channel;
        c.change(channel);
        const std::optional<ArtistCandidate> candidate = channel.judge();
        // ASSERT and not EXPECT: past this line a candidate implies an expected score, which makes
        // reading *c.score valid.
        ASSERT_EQ(candidate.has_value(), c.score.has_value());
        if (candidate) {
            EXPECT_EQ(candidate->score, *c.score);
        }
    }
}

TEST(ArtistDiscoveryEvaluate, TheSmallestCandidateAndItsReasons)
{
    const std::optional<ArtistCandidate> candidate = Channel().judge();
    ASSERT_TRUE(candidate);
    EXPECT_EQ(candidate->score, 55);
    EXPECT_EQ(candidate->email, QStringLiteral("kira.holt@example.com"));
    // The base profile comes in without this date; evaluate fills it from the newest upload.
    EXPECT_EQ(candidate->profile.lastActivityAt, before(day));
    EXPECT_EQ(candidate->profile.externalID, QStringLiteral("UCkira"));

    const ArtistEvidence& evidence = candidate->evidence;
    ASSERT_EQ(evidence.reasons.size(), 7);
    EXPECT_TRUE(evidence.reasons[0].startsWith(QStringLiteral("Свежая публикация: "))) << evidence.reasons[0].toStdString();
    EXPECT_TRUE(evidence.reasons[0].contains(QStringLiteral("2025"))) << evidence.reasons[0].toStdString();
    // The upload is dated 14 January 2025, 12:00 UTC, so a printed time of day would show ":00" in
    // a zone with a whole-hour offset.
    EXPECT_FALSE(evidence.reasons[0].contains(QStringLiteral(":00")));
    EXPECT_EQ(evidence.reasons.mid(1),
              (QStringList { "Музыкальных релизов среди последних публикаций: 0", "Описание канала: independent artist",
                             "Email опубликован в описании канала; назначение нужно проверить",
                             "Опубликованные способы связи и ссылки: 1",
                             "Число подписчиков скрыто — размер аудитории не проверен",
                             "Кандидат по текстовым признакам; проверьте, что канал принадлежит артисту" }));
    EXPECT_EQ(evidence.recentTitles, QStringList { "studio vlog" });
    // No upload is a release, so the link falls back to the one upload there is.
    EXPECT_EQ(evidence.releaseURL, QStringLiteral("https://www.youtube.com/watch?v=vid00000001"));
    EXPECT_EQ(evidence.emailSource, QStringLiteral("https://www.youtube.com/channel/UCkira/about"));
    EXPECT_EQ(evidence.emailContext, QStringLiteral("Booking: Kira.Holt@example.com"));
    EXPECT_FALSE(evidence.invitesBeats);
    ASSERT_TRUE(evidence.contacts);
    ASSERT_EQ(evidence.contacts->size(), 1u);
    EXPECT_EQ(evidence.contacts->front().channel, QStringLiteral("Email"));
    EXPECT_EQ(evidence.contacts->front().source, QStringLiteral("https://www.youtube.com/channel/UCkira/about"));
}

TEST(ArtistDiscoveryEvaluate, TheFullestCandidate)
{
    Channel channel;
    channel.profile.followers = 900;
    channel.profile.bio = QStringLiteral("Rapper & singer. Рэпер.\nDemos — send me beats: Kira.Holt@example.com\n"
                                         "https://instagram.com/kira.holt");
    // Ten uploads, four of them releases: A, B, C and D. C lacks the channel's name, so the name
    // matches three titles.
    channel.uploads = titled({ "Kira Holt - A (Official Video)", "vlog", "Kira Holt - B (Official Audio)", "C (Visualizer)",
                               "Kira Holt - D (Live Session)", "e", "f", "g", "h", "i" });
    channel.uploads[1].publishedAt = before(3 * day);
    const std::optional<ArtistCandidate> candidate = channel.judge();
    ASSERT_TRUE(candidate);
    // 55 for a base with an identity word, 25 for the releases and 20 for the invitation. The name
    // matches add a reason but no points, as the 80 below confirms.
    EXPECT_EQ(candidate->score, 100);
    const ArtistEvidence& evidence = candidate->evidence;
    EXPECT_EQ(evidence.reasons.mid(1),
              (QStringList { "Музыкальных релизов среди последних публикаций: 4", "Описание канала: rapper, singer, рэпер",
                             "Имя канала совпадает с названиями релизов: 3", "Рядом с email есть приглашение присылать биты",
                             "Опубликованные способы связи и ссылки: 2",
                             "Кандидат по текстовым признакам; проверьте, что канал принадлежит артисту" }));
    EXPECT_EQ(evidence.recentTitles.size(), 8);
    EXPECT_EQ(evidence.recentTitles.first(), QStringLiteral("Kira Holt - A (Official Video)"));
    EXPECT_EQ(evidence.releaseURL, QStringLiteral("https://www.youtube.com/watch?v=vid0"));
    EXPECT_TRUE(evidence.invitesBeats);
    EXPECT_EQ(evidence.emailContext, QStringLiteral("Demos — send me beats: Kira.Holt@example.com"));

    // Without an e-mail: no source, no context and no e-mail reason.
    channel.profile.bio = QStringLiteral("Rapper.\nhttps://instagram.com/kira.holt");
    const std::optional<ArtistCandidate> instagramOnly = channel.judge();
    ASSERT_TRUE(instagramOnly);
    EXPECT_EQ(instagramOnly->email, QString());
    EXPECT_EQ(instagramOnly->evidence.emailSource, QString());
    EXPECT_EQ(instagramOnly->evidence.emailContext, QString());
    EXPECT_FALSE(instagramOnly->evidence.invitesBeats);
    // 100 less the 20 for the invitation, which has no e-mail to stand beside any more.
    EXPECT_EQ(instagramOnly->score, 80);
    // Leaving out the first letter lets the search catch both Email and email.
    for (const QString& reason : instagramOnly->evidence.reasons)
        EXPECT_FALSE(reason.contains(QStringLiteral("mail"))) << reason.toStdString();
}

TEST(ArtistDiscoveryQueries, PhrasesPerLanguage)
{
    const QString tail = QStringLiteral(" -\"type beat\" -instrumental -tutorial -reaction");
    // Checks the constant itself: 13 + 14 + 10 + 10 characters for the four exclusions, each with
    // its leading space.
    EXPECT_EQ(tail.size(), 47);
    // Also the fallback: an empty code, the unlisted fr, and RU in capitals get these phrases too,
    // so the letter case of a code counts.
    const QStringList english { "drill official music video" + tail, "drill official audio" + tail,
                                "drill live performance" + tail };
    const std::vector<std::pair<QString, QStringList>> cases {
        { "de", { "drill official video" + tail, "drill musikvideo" + tail, "drill live session" + tail } },
        { "ru", { "drill клип" + tail, "drill премьера" + tail, "drill лайв" + tail } },
        { "en", english },
        { "", english },
        { "fr", english },
        { "RU", english },
    };
    for (const auto& [language, phrases] : cases) {
        SCOPED_TRACE(language.toStdString());
        EXPECT_EQ(ArtistDiscovery::queries(QStringLiteral(" drill \n"), language), phrases);
    }
    // An empty style leaves the space that would separate it from the words, so the phrase begins
    // with a blank.
    EXPECT_EQ(ArtistDiscovery::queries(QString(), QStringLiteral("en")).first(), " official music video" + tail);
}

ArtistEvidence sampleEvidence()
{
    ArtistEvidence evidence;
    evidence.reasons = { QStringLiteral("Свежая публикация: 14 янв. 2025"), QStringLiteral("a/b") };
    evidence.recentTitles = { QStringLiteral("Kira \"K\" Holt - A/B (Official Video)") };
    evidence.releaseURL = QStringLiteral("https://www.youtube.com/watch?v=vid0");
    evidence.emailSource = QStringLiteral("https://www.youtube.com/channel/UCkira/about");
    evidence.emailContext = QStringLiteral("Booking: kira@example.com");
    evidence.invitesBeats = true;
    evidence.contacts = std::vector<PublishedContact> { { QStringLiteral("Email"), QStringLiteral("kira@example.com"),
                                                          QStringLiteral("mailto:kira@example.com"),
                                                          QStringLiteral("https://x.example/about"),
                                                          QStringLiteral("Booking: kira@example.com") } };
    return evidence;
}

TEST(ArtistEvidenceJSON, StoredFormRoundTripsByteForByte)
{
    const ArtistEvidence evidence = sampleEvidence();
    const QString text = evidence.encode();
    // The text is compared whole, so member order and escaping belong to the stored form: slashes
    // are escaped, Cyrillic is not. A writer that sorts its members or leaves slashes bare fails
    // here. The delimiter j is needed because the title ends in a parenthesis followed by a quote,
    // which would close a plain raw string.
    EXPECT_EQ(text,
              QStringLiteral(R"j({"reasons":["Свежая публикация: 14 янв. 2025","a\/b"],)j"
                             R"j("recentTitles":["Kira \"K\" Holt - A\/B (Official Video)"],)j"
                             R"j("releaseURL":"https:\/\/www.youtube.com\/watch?v=vid0",)j"
                             R"j("emailSource":"https:\/\/www.youtube.com\/channel\/UCkira\/about",)j"
                             R"j("emailContext":"Booking: kira@example.com","invitesBeats":true,)j"
                             R"j("contacts":[{"channel":"Email","value":"kira@example.com","url":"mailto:kira@example.com",)j"
                             R"j("source":"https:\/\/x.example\/about","context":"Booking: kira@example.com"}]})j"));
    const std::optional<ArtistEvidence> decoded = ArtistEvidence::decode(text);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, evidence);
    EXPECT_EQ(decoded->encode(), text);

    // An empty list is kept as a list; no list leaves the member out.
    ArtistEvidence empty = evidence;
    empty.contacts = std::vector<PublishedContact> {};
    EXPECT_TRUE(empty.encode().endsWith(QStringLiteral(R"j("contacts":[]})j")));
    EXPECT_EQ(ArtistEvidence::decode(empty.encode())->contacts, std::vector<PublishedContact> {});
    ArtistEvidence none = evidence;
    none.contacts.reset();
    EXPECT_FALSE(none.encode().contains(QStringLiteral("contacts")));
    // decode returns an optional; an empty one is unequal to a plain value, so a failed decode
    // fails the test.
    EXPECT_EQ(ArtistEvidence::decode(none.encode()), none);

    // The candidate's own evidence survives its stored form.
    const std::optional<ArtistCandidate> candidate = Channel().judge();
    ASSERT_TRUE(candidate);
    EXPECT_EQ(ArtistEvidence::decode(candidate->evidence.encode()), candidate->evidence);
}

TEST(ArtistEvidenceJSON, WhatDoesNotDecodeIsNoEvidence)
{
    // An object left open before its last required member, so that a row can add invitesBeats,
    // contacts or neither and close it.
    const QString base = QStringLiteral(R"j({"reasons":[],"recentTitles":[],"releaseURL":"","emailSource":"","emailContext":"",)j");
    struct Case {
        QString text;
        bool decodes;
        bool hasContacts = false;
    };
    // Unknown members are passed over and null contacts count as none, but a wrong type or a
    // missing required member refuses the whole text: 1 and "true" are not booleans, and one
    // incomplete contact loses the rest as well.
    const std::vector<Case> cases {
        { base + R"j("invitesBeats":false})j", true },
        { base + R"j("invitesBeats":false,"contacts":null})j", true },
        { base + R"j("invitesBeats":false,"contacts":[]})j", true, true },
        { base + R"j("invitesBeats":false,"extra":1})j", true },
        { base + R"j("invitesBeats":false,"contacts":[{"channel":"Email"}]})j", false },
        { base + R"j("invitesBeats":false,"contacts":{}})j", false },
        { base + R"j("invitesBeats":1})j", false },
        { base + R"j("invitesBeats":"true"})j", false },
        { base + "}", false },
        { QStringLiteral(R"j({"reasons":[1],"recentTitles":[],"releaseURL":"","emailSource":"","emailContext":"","invitesBeats":true})j"), false },
        { QStringLiteral(R"j({"reasons":[],"recentTitles":[],"releaseURL":null,"emailSource":"","emailContext":"","invitesBeats":true})j"), false },
        { QStringLiteral(R"j({"recentTitles":[],"releaseURL":"","emailSource":"","emailContext":"","invitesBeats":true})j"), false },
        { QStringLiteral("{}"), false },
        { QStringLiteral("[]"), false },
        { QString(), false },
        { QStringLiteral("{\"reasons\":"), false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        const std::optional<ArtistEvidence> evidence = ArtistEvidence::decode(c.text);
        ASSERT_EQ(evidence.has_value(), c.decodes);
        if (evidence) {
            EXPECT_EQ(evidence->contacts.has_value(), c.hasContacts);
        }
    }
}

} // namespace
