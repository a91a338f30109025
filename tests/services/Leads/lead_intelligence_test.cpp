#include "services/Leads/LeadIntelligence.h"

#include <gtest/gtest.h>

using namespace zd;
using LeadIntelligence::Activity;
using LeadIntelligence::Classification;

namespace {

const QDateTime fixedNow(QDate(2025, 3, 15), QTime(12, 0));

struct ActivityCase {
    const char* label;
    std::optional<QDateTime> last;
    int posts30;
    int posts90;
    bool musical;
    Activity expected;
};

TEST(LeadIntelligenceActivity, LevelsAndScoresFromTheWholeDaysRule)
{
    const auto daysAgo = [](qint64 days) { return std::optional<QDateTime>(fixedNow.addDays(-days)); };
    const ActivityCase cases[] = {
        { "7 days, busy, musical: every bonus", daysAgo(7), 4, 10, true, { ActivityLevel::VeryActive, 100 } },
        { "8 days, no counts", daysAgo(8), 0, 0, false, { ActivityLevel::Active, 25 } },
        { "200 days, musical, last bonus needs posts30 >= 2", daysAgo(200), 1, 6, true, { ActivityLevel::Inactive, 10 } },
        { "no date, whatever the counts", std::nullopt, 50, 50, true, { ActivityLevel::InsufficientData, 0 } },
        { "a date in the future", daysAgo(-3), 0, 0, false, { ActivityLevel::VeryActive, 35 } },
        { "30 days is still active", daysAgo(30), 4, 0, false, { ActivityLevel::Active, 50 } },
        { "31 days is moderate", daysAgo(31), 0, 0, false, { ActivityLevel::Moderate, 12 } },
        { "90 days, busy month, steady bonus", daysAgo(90), 4, 6, false, { ActivityLevel::Moderate, 47 } },
        { "91 days is inactive", daysAgo(91), 4, 0, false, { ActivityLevel::Inactive, 25 } },
        // Whole days: 7 days and 23 hours is still 7 days, 8 days and a minute is 8.
        { "7 days 23 hours", std::optional<QDateTime>(fixedNow.addDays(-8).addSecs(3600)), 0, 0, false,
          { ActivityLevel::VeryActive, 35 } },
        { "8 days and a minute", std::optional<QDateTime>(fixedNow.addDays(-8).addSecs(-60)), 0, 0, false,
          { ActivityLevel::Active, 25 } },
        { "an invalid date counts no days", std::optional<QDateTime>(QDateTime()), 4, 0, false,
          { ActivityLevel::Inactive, 25 } },
    };
    for (const ActivityCase& c : cases) {
        SCOPED_TRACE(c.label);
        const Activity result = LeadIntelligence::activity(c.last, c.posts30, c.posts90, c.musical, fixedNow);
        EXPECT_EQ(result.level, c.expected.level);
        EXPECT_EQ(result.score, c.expected.score);
    }
}

TEST(LeadIntelligenceActivity, TitlesAreTheStoredTexts)
{
    EXPECT_EQ(rawValue(ActivityLevel::VeryActive), QStringLiteral("Очень активен"));
    EXPECT_EQ(rawValue(ActivityLevel::Moderate), QStringLiteral("Средняя активность"));
    EXPECT_EQ(rawValue(ActivityLevel::InsufficientData), QStringLiteral("Недостаточно данных"));
}

struct ProfileCase {
    const char* text;
    const char* expected; // the link instagram() finds, or "" for none
};

void expectProfiles(std::initializer_list<ProfileCase> cases)
{
    for (const ProfileCase& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(LeadIntelligence::instagram(QString::fromUtf8(c.text)), QString::fromUtf8(c.expected));
    }
}

TEST(LeadIntelligenceInstagram, FindsTheProfileInFreeText)
{
    expectProfiles({
        { "site https://example.com/x then https://www.instagram.com/artist_1/ ok",
          "https://www.instagram.com/artist_1/" },
        { "link https://instagram.com/name).", "https://instagram.com/name)." },
        { "write me ig @some.handle", "https://instagram.com/some.handle" },
        { "ig: @handle", "" },
        { "big@name", "https://instagram.com/name" },
        { "insta: x", "" },
        { "Instagram.com/SomeOne", "https://instagram.com/SomeOne" },
        { "INSTA:Profile_9", "https://instagram.com/Profile_9" },
        { "HTTPS://INSTAGRAM.COM/upper", "https://instagram.com/upper" },
        // A tab between the word and the handle must not end up inside the link.
        { "ig\tname", "https://instagram.com/name" },
        { "ig\nname", "https://instagram.com/name" },
        { "nothing to see here", "" },
        { "", "" },
    });
}

// Descriptions are full of words that hold the letters "ig": only the word itself names
// Instagram, and a word that merely ends in them counts only when "@" and a handle follow at once.
TEST(LeadIntelligenceInstagram, TheKeywordIsAWordOfItsOwn)
{
    expectProfiles({
        { "Original music every Friday", "" },
        { "Digital producer from Berlin", "" },
        { "All rights reserved", "" },
        { "Big Sean type beats", "" },
        { "the big\nartist", "" },
        { "Ignore the noise, Iggy Pop fan", "" },
        { "Instagrammer and singer", "" },
        { "big fan of trap. Instagram @real_handle", "https://instagram.com/real_handle" },
        { "Digital artist | IG: real.handle", "https://instagram.com/real.handle" },
        { "big@name", "https://instagram.com/name" },
        { "Big@ name", "" },
    });
}

// A sentence that ends right after the handle keeps its full stop outside the link, and a
// link stops before an emoji written right after it.
TEST(LeadIntelligenceInstagram, TheProfileEndsWhereTheHandleOrLinkEnds)
{
    expectProfiles({
        { "New single out now! Instagram @the_artist.", "https://instagram.com/the_artist" },
        { "insta: dj.one...", "https://instagram.com/dj.one" },
        { "ig @a.", "" },
        { "https://instagram.com/name\U0001F525 follow", "https://instagram.com/name" },
        { "https://www.instagram.com/name/\u2728", "https://www.instagram.com/name/" },
        { "https://instagram.com/name?hl=en&x=~1", "https://instagram.com/name?hl=en&x=~1" },
    });
}

// A profile is what a lead's Instagram field holds: a post is taken only when nothing names the
// profile, and a handle is a name, not a piece of an address.
TEST(LeadIntelligenceInstagram, AProfileWinsOverAPostAndAHandleIsAName)
{
    expectProfiles({
        { "IG: instagram.com/artist, new post https://instagram.com/p/XYZ/", "https://instagram.com/artist" },
        { "new post https://instagram.com/p/XYZ/ and https://instagram.com/artist", "https://instagram.com/artist" },
        { "new reel https://www.instagram.com/reel/XYZ ig @artist", "https://instagram.com/artist" },
        { "only a post: https://instagram.com/p/XYZ/", "https://instagram.com/p/XYZ/" },
        { "ig: com", "" },
        { "ig: www", "" },
        { "ig: __", "" },
        { "ig: com, ig: artist", "https://instagram.com/artist" },
    });
}

TEST(LeadIntelligenceInstagram, ProfileAddressOfAHandle)
{
    EXPECT_EQ(LeadIntelligence::instagramProfileAddress(u"some.one"), QStringLiteral("https://instagram.com/some.one"));
}

TEST(LeadIntelligenceInstagram, LongHandleIsCutToThirtyCharacters)
{
    const QString handle = QStringLiteral("a").repeated(35);
    EXPECT_EQ(LeadIntelligence::instagram(QStringLiteral("ig @") + handle),
              QStringLiteral("https://instagram.com/") + QStringLiteral("a").repeated(30));
}

TEST(LeadIntelligenceClassify, KeywordTable)
{
    const struct {
        const char* text;
        DiscoveredLeadType type;
        int confidence;
        QStringList terms;
    } cases[] = {
        { "New single out now on Spotify", DiscoveredLeadType::Artist, 66, { "new single", "spotify" } },
        { "type beat producer", DiscoveredLeadType::Producer, 66, { "producer", "type beat" } },
        { "trapper and husband", DiscoveredLeadType::Artist, 66, { "rapper", "band" } },
        { "find me on BeatStars", DiscoveredLeadType::Producer, 66, { "beats", "beatstars" } },
        { "artist and producer", DiscoveredLeadType::Artist, 54, { "artist" } },
        { "artist rapper singer songwriter musician vocalist", DiscoveredLeadType::Artist, 98,
          { "artist", "rapper", "singer", "songwriter", "musician", "vocalist" } },
        { "album album album", DiscoveredLeadType::Artist, 54, { "album" } },
        { "", DiscoveredLeadType::Unknown, 15, {} },
        { "cooking videos", DiscoveredLeadType::Unknown, 15, {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const Classification result = LeadIntelligence::classify(QString::fromUtf8(c.text));
        EXPECT_EQ(result.type, c.type);
        EXPECT_EQ(result.confidence, c.confidence);
        EXPECT_EQ(result.terms, c.terms);
    }
}

TEST(LeadIntelligenceClassify, CaseIsFoldedAsQtFoldsIt)
{
    const struct {
        const char* label;
        QString text;
        QStringList terms;
    } cases[] = {
        { "capitals", QStringLiteral("RAPPER, Singer"), { "rapper", "singer" } },
        { "Cyrillic around the terms", QStringLiteral("Певец и MUSICIAN из Москвы"), { "musician" } },
        { "the Kelvin sign lowers to k", QStringLiteral("Beatma\u212Aer, BEATS"), { "beatmaker", "beats" } },
        { "a dotted capital I lowers to two characters", QStringLiteral("\u0130nstrumentals, producer"), { "producer" } },
        { "a surrogate pair beside a term", QStringLiteral("\U0001F3A4Rapper\U0001F3A7 Singer"), { "rapper", "singer" } },
        { "a Deseret capital lowers to a pair of its own", QStringLiteral("\U00010400 album"), { "album" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(LeadIntelligence::classify(c.text).terms, c.terms);
    }
}

TEST(LeadIntelligenceLowerCase, EveryUnitAndPairLowersAsQtLowersIt)
{
    // Each unit of the basic plane (lone surrogates too) between ASCII letters, then pairs that
    // make characters beyond it.
    for (char32_t u = 0; u <= 0xFFFF; ++u) {
        const QString text = QStringLiteral("Ab") + QChar(char16_t(u)) + QStringLiteral("Zy");
        ASSERT_EQ(LeadIntelligence::lowerCase(text), text.toLower()) << "U+" << std::hex << unsigned(u);
    }
    for (char32_t u = 0x10000; u <= 0x10FFFF; u += 0x3F) {
        const QString text = QStringLiteral("X") + QString::fromUcs4(&u, 1) + QStringLiteral("Y");
        ASSERT_EQ(LeadIntelligence::lowerCase(text), text.toLower()) << "U+" << std::hex << unsigned(u);
    }
    EXPECT_EQ(LeadIntelligence::lowerCase(QString()), QString());
}

TEST(LeadIntelligenceTermMatchers, FindWhatASearchForEachTermFinds)
{
    const QStringList terms { "рэпер", "rap artist", "rap", "a", "", "artist", "ист", "певица", "zz" };
    const LeadIntelligence::TermMatchers matchers(terms);
    const QString texts[] = {
        "", "a", "rap", "ra", "rap artis", "independent rap artist", "рэпер и певица", "артист", "рэпе",
        "zz", "z", "аrtist (a Cyrillic а)", "artist\nrap artist", "ист", "исполнитель",
    };
    for (const QString& text : texts) {
        SCOPED_TRACE(text.toStdString());
        QStringList expected;
        for (const QString& term : terms) {
            if (text.contains(term))
                expected.append(term);
        }
        EXPECT_EQ(matchers.in(text), expected);
    }
}

TEST(LeadIntelligenceMatches, WholeMatchesInOrderAndNothingForABadPattern)
{
    EXPECT_EQ(LeadIntelligence::matches(QString::fromLatin1(LeadIntelligence::emailPattern),
                                        QStringLiteral("A@B.IO, c@d.com"), QRegularExpression::CaseInsensitiveOption),
              QStringList({ "A@B.IO", "c@d.com" }));
    EXPECT_TRUE(LeadIntelligence::matches(QStringLiteral("(unclosed"), QStringLiteral("(unclosed")).isEmpty());
}

TEST(LeadIntelligenceMatches, OneGroupOfEveryMatchThatHasIt)
{
    const QRegularExpression expression(QStringLiteral("(a)|(b)"));
    EXPECT_EQ(LeadIntelligence::matches(expression, QStringLiteral("abab"), 2), QStringList({ "b", "b" }));
    EXPECT_EQ(LeadIntelligence::matches(expression, QStringLiteral("abab")), QStringList({ "a", "b", "a", "b" }));
    EXPECT_TRUE(LeadIntelligence::matches(QRegularExpression(QStringLiteral("(")), QStringLiteral("("), 1).isEmpty());
}

} // namespace
