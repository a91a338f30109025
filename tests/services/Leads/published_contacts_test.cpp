#include "services/Leads/PublishedContacts.h"

#include <gtest/gtest.h>

using namespace zd;

namespace {

const QString aboutPage = QStringLiteral("https://youtube.com/@someone/about");

std::vector<PublishedContact> extract(const char* text)
{
    return PublishedContacts::extract(QString::fromUtf8(text), aboutPage);
}

// channel + " " + value + " " + url, one per contact: compact enough to compare whole results.
QStringList summary(const std::vector<PublishedContact>& contacts)
{
    QStringList out;
    for (const PublishedContact& contact : contacts)
        out.append(contact.channel + QLatin1Char(' ') + contact.value + QLatin1Char(' ') + contact.url);
    return out;
}

struct TextCase {
    const char* text;
    QStringList expected; // summary() of what the text gives
};

void expectContacts(std::initializer_list<TextCase> cases)
{
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(summary(extract(c.text)), c.expected);
    }
}

TEST(PublishedContactsExtract, HandleAndTheSameProfileAsALinkAreKeptOnce)
{
    const auto contacts = extract("Instagram: @Some.Artist\nmore at www.instagram.com/some.artist/ thanks");
    ASSERT_EQ(contacts.size(), 1u);
    EXPECT_EQ(contacts[0].channel, QStringLiteral("Instagram"));
    EXPECT_EQ(contacts[0].value, QStringLiteral("https://instagram.com/some.artist"));
    EXPECT_EQ(contacts[0].url, contacts[0].value);
    EXPECT_EQ(contacts[0].context, QStringLiteral("Instagram: @Some.Artist"));
    EXPECT_EQ(contacts[0].source, aboutPage);
    EXPECT_EQ(contacts[0].id(), QStringLiteral("Instagram:https://instagram.com/some.artist"));
}

TEST(PublishedContactsExtract, LinksAreNormalisedAndGivenTheirChannel)
{
    const struct {
        const char* text;
        const char* expected; // channel, value and url as summary() writes them; "" = nothing found
    } cases[] = {
        { "https://www.Instagram.com/Name/?hl=en",
          "Instagram https://instagram.com/Name https://instagram.com/Name" },
        { "post https://instagram.com/p/ABC/?igsh=1",
          "Instagram https://instagram.com/p/ABC/?igsh=1 https://instagram.com/p/ABC/?igsh=1" },
        { "https://telegram.me/somechannel", "Telegram https://t.me/somechannel https://t.me/somechannel" },
        { "twitter.com/someone#top", "X https://x.com/someone https://x.com/someone" },
        { "HTTP://WWW.TIKTOK.COM/@Name?lang=en", "TikTok https://tiktok.com/@Name https://tiktok.com/@Name" },
        { "all my links: linktr.ee/someone", "Все ссылки https://linktr.ee/someone https://linktr.ee/someone" },
        { "bandcamp.com/someone", "Сайт / ссылка https://bandcamp.com/someone https://bandcamp.com/someone" },
        { "(https://wa.me/79001234567)", "WhatsApp https://wa.me/79001234567 https://wa.me/79001234567" },
        { "https://soundcloud.com/name/track-one",
          "SoundCloud https://soundcloud.com/name/track-one https://soundcloud.com/name/track-one" },
        { "Website: example.com/path).", "Сайт / ссылка https://example.com/path https://example.com/path" },
        { "Сайт — www.example.ru", "Сайт / ссылка https://example.ru https://example.ru" },
        // Known hosts count bare only as whole host names.
        { "mailbox.com/x and inbox.com/y", "" },
        { "ftp://example.com/file", "" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const QStringList found = summary(extract(c.text));
        if (*c.expected == 0)
            EXPECT_TRUE(found.isEmpty()) << found.join(QLatin1Char('|')).toStdString();
        else
            EXPECT_EQ(found, QStringList { QString::fromUtf8(c.expected) });
    }
}

// One person must not become two contacts because a sentence or an emoji touches the handle or
// the link: a handle ends at its last letter, digit or "_", a link before a symbol or emoji.
TEST(PublishedContactsExtract, PunctuationAndEmojiStayOutsideHandlesAndLinks)
{
    expectContacts({
        { "Instagram: @the_artist.\nhttps://instagram.com/the_artist",
          { "Instagram https://instagram.com/the_artist https://instagram.com/the_artist" } },
        { "ig: dj.one... and more", { "Instagram https://instagram.com/dj.one https://instagram.com/dj.one" } },
        { "https://instagram.com/name\U0001F525\ninstagram.com/name",
          { "Instagram https://instagram.com/name https://instagram.com/name" } },
        { "beats: https://example.com/beats\u2728\u2728 and vk.com/artist\U0001F4BF",
          { "Сайт / ссылка https://example.com/beats https://example.com/beats", "VK https://vk.com/artist https://vk.com/artist" } },
        { "Website: example.com/shop\U0001F3A7", { "Сайт / ссылка https://example.com/shop https://example.com/shop" } },
        { "TikTok: @dancer.one!", { "TikTok https://tiktok.com/@dancer.one https://tiktok.com/@dancer.one" } },
        { "Discord: dj.one.", { "Discord dj.one " } },
        // Symbols of ASCII belong to addresses.
        { "https://example.com/~me/a+b?x=1&y=$2", { "Сайт / ссылка https://example.com/~me/a+b?x=1&y=$2 https://example.com/~me/a+b?x=1&y=$2" } },
        // A handle that runs on past its longest length is no handle, however many dots follow.
        { "ig: aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa.", {} },
        { "ig: name./x", {} },
    });
}

// Texts from outside: what a link or a handle written in them may not become.
TEST(PublishedContactsExtract, WhatALinkOrHandleIsNot)
{
    expectContacts({
        // A link's credentials are neither a link contact nor an address.
        { "https://user:pass@evil.com", {} },
        { "https://user:secret@example.com/x", {} },
        { "http://admin@evil.com", {} },
        { "https://user:pass@evil.com mail: real@x.io", { "Email real@x.io mailto:real@x.io" } },
        { "write to real@x.io, not https://a:b@c.io", { "Email real@x.io mailto:real@x.io" } },
        // A host does not end at a space that more host follows.
        { "site: https://exa mple.com", {} },
        { "https://example. com", {} },
        { "https://example.com and more", { "Сайт / ссылка https://example.com https://example.com" } },
        { "https://example.com google.com/x", { "Сайт / ссылка https://example.com https://example.com" } },
        { "Website: www.exa mple.com", {} },
        { "see https://example.com. Then more", { "Сайт / ссылка https://example.com https://example.com" } },
        // Balanced brackets belong to the link; a closing one that opened before it does not.
        { "https://en.wikipedia.org/wiki/Page_(wiki)",
          { "Сайт / ссылка https://en.wikipedia.org/wiki/Page_(wiki) https://en.wikipedia.org/wiki/Page_(wiki)" } },
        { "(see https://example.com/page_(wiki)).",
          { "Сайт / ссылка https://example.com/page_(wiki) https://example.com/page_(wiki)" } },
        { "[https://example.com/a]", { "Сайт / ссылка https://example.com/a https://example.com/a" } },
        // A handle needs a letter or a digit and is not a bare domain word.
        { "ig: com", {} },
        { "ig: __", {} },
        { "tg: _____", {} },
        { "tiktok: ._", {} },
        { "discord: __", {} },
    });
}

// Quotation marks and brackets the text opened before a link close around it, they are not part
// of it; a Markdown link's text and address are two links (here the same one, kept once).
TEST(PublishedContactsExtract, WhatTheTextOpenedBeforeALinkEndsIt)
{
    const QString telegram = QStringLiteral("Telegram https://t.me/ivan_beats https://t.me/ivan_beats");
    const QString instagram = QStringLiteral("Instagram https://instagram.com/ivan.beats https://instagram.com/ivan.beats");
    expectContacts({
        { "канал «t.me/ivan_beats»", { telegram } },
        { "канал «https://t.me/ivan_beats».", { telegram } },
        { "«Мой канал: t.me/ivan_beats»", { telegram } },
        { "\u201ct.me/ivan_beats\u201d, \u201et.me/ivan_beats\u201c, \u2018t.me/ivan_beats\u2019", { telegram } },
        { "'t.me/ivan_beats'", { telegram } },
        { "[instagram.com/ivan.beats](https://instagram.com/ivan.beats)", { instagram } },
        { "[мой инстаграм](https://instagram.com/ivan.beats)", { instagram } },
        { "[instagram.com/ivan.beats](https://t.me/ivan_beats)", { instagram, telegram } },
        // What the link opened itself stays in it.
        { "(https://en.wikipedia.org/wiki/Page_(wiki))",
          { "Сайт / ссылка https://en.wikipedia.org/wiki/Page_(wiki) https://en.wikipedia.org/wiki/Page_(wiki)" } },
    });
}

TEST(PublishedContactsExtract, EmailsAreLowerCaseAndKeptOnce)
{
    // A punycode top-level domain (".рф") is one, not cut after its "xn".
    EXPECT_EQ(summary(extract("почта: ivan@xn--80a1acny.xn--p1ai, ещё IVAN@Example.XN--P1AI.")),
              QStringList({ "Email ivan@xn--80a1acny.xn--p1ai mailto:ivan@xn--80a1acny.xn--p1ai",
                            "Email ivan@example.xn--p1ai mailto:ivan@example.xn--p1ai" }));

    const auto contacts = extract("Booking: Some.One@Example.COM\nagain: some.one@example.com");
    ASSERT_EQ(contacts.size(), 1u);
    EXPECT_EQ(contacts[0].value, QStringLiteral("some.one@example.com"));
    EXPECT_EQ(contacts[0].url, QStringLiteral("mailto:some.one@example.com"));
    EXPECT_EQ(contacts[0].context, QStringLiteral("Booking: Some.One@Example.COM"));
}

TEST(PublishedContactsExtract, PhonesOnWhatsAppAndTelLines)
{
    EXPECT_EQ(summary(extract("WhatsApp: +7 (912) 345-67-89\nTel: +7 (912) 345-67-89\nPhone: 8 912 345 67 89")),
              QStringList({ "WhatsApp +79123456789 https://wa.me/79123456789", "Телефон +79123456789 tel:+79123456789" }));
}

TEST(PublishedContactsExtract, DiscordHandleHasNoUrl)
{
    const auto contacts = extract("Discord: Name#1234");
    ASSERT_EQ(contacts.size(), 1u);
    EXPECT_EQ(contacts[0].channel, QStringLiteral("Discord"));
    EXPECT_EQ(contacts[0].value, QStringLiteral("Name#1234"));
    EXPECT_TRUE(contacts[0].url.isEmpty());
    EXPECT_EQ(contacts[0].id(), QStringLiteral("Discord:name#1234"));
}

TEST(PublishedContactsExtract, HandlesWrittenWithoutALink)
{
    expectContacts({
        { "инста: Some_Name", { "Instagram https://instagram.com/some_name https://instagram.com/some_name" } },
        { "Телеграм: @chan_nel", { "Telegram https://t.me/chan_nel https://t.me/chan_nel" } },
        { "tg @four", {} }, // a Telegram handle needs five characters
        { "тик ток - Dancer.One", { "TikTok https://tiktok.com/@dancer.one https://tiktok.com/@dancer.one" } },
        { "ig: com", {} },
        { "ig: name/x", {} },
        { "", {} },
        { "no contacts in this text at all", {} },
    });
}

TEST(PublishedContactsExtract, OrderWithinALineAndLineBreaks)
{
    const auto contacts = PublishedContacts::extract(
        QStringLiteral("discord: dj.one tel: +1 555 123 4567 ig: dj.one a@b.io https://x.com/dj\r\nwebsite: dj.one\u2028vk.com/dj"),
        QString());
    EXPECT_EQ(summary(contacts), QStringList({
                                     "Email a@b.io mailto:a@b.io",
                                     "X https://x.com/dj https://x.com/dj",
                                     "Instagram https://instagram.com/dj.one https://instagram.com/dj.one",
                                     "Discord dj.one ",
                                     "Телефон +15551234567 tel:+15551234567",
                                     "Сайт / ссылка https://dj.one https://dj.one",
                                     "VK https://vk.com/dj https://vk.com/dj",
                                 }));
    EXPECT_EQ(contacts[5].context, QStringLiteral("website: dj.one"));
    EXPECT_TRUE(contacts[0].source.isEmpty());
}

TEST(PublishedContactsJson, EncodeWritesTheStoredForm)
{
    const std::vector<PublishedContact> contacts {
        { "X", "https://x.com/a", "https://x.com/a", "", "линия \"q\" \\ /" },
    };
    EXPECT_EQ(PublishedContacts::encode(contacts),
              QString::fromUtf8(R"([{"channel":"X","value":"https:\/\/x.com\/a","url":"https:\/\/x.com\/a",)"
                                R"("source":"","context":"линия \"q\" \\ \/"}])"));
    EXPECT_EQ(PublishedContacts::decode(PublishedContacts::encode(contacts)), contacts);
    EXPECT_EQ(PublishedContacts::encode({}), QStringLiteral("[]"));
}

TEST(PublishedContactsJson, DecodeAcceptsAnyMemberOrderAndIgnoresOthers)
{
    const auto contacts = PublishedContacts::decode(QStringLiteral(
        R"([{"context":"c","source":"s","url":"u","value":"v","channel":"Email","extra":1}])"));
    EXPECT_EQ(contacts, (std::vector<PublishedContact> { { "Email", "v", "u", "s", "c" } }));
}

TEST(PublishedContactsJson, AnythingElseDecodesAsAnEmptyList)
{
    const char* texts[] = {
        "",
        "{}",
        "[1]",
        "[{",
        R"([{"channel":"a","value":"b","url":"c","source":"d","context":"e"},{"channel":"a","value":"b","url":"c","source":"d"}])",
        R"([{"channel":"a","value":"b","url":"c","source":"d","context":null}])",
    };
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        EXPECT_TRUE(PublishedContacts::decode(QString::fromUtf8(text)).empty());
    }
}

TEST(PublishedContactsIdentity, OnlyProfilesOnProfilePlatformsGiveKeys)
{
    const auto contacts = extract("https://tiktok.com/@Dancer\n"
                                  "https://instagram.com/p/ABC/\n"
                                  "https://instagram.com/dancer\n"
                                  "https://t.me/dancer_channel\n"
                                  "https://soundcloud.com/dancer/track\n"
                                  "dancer@example.com");
    ASSERT_EQ(contacts.size(), 6u);
    EXPECT_EQ(PublishedContacts::identityKeys(contacts),
              QSet<QString>({ "TikTok:https://tiktok.com/@dancer", "Instagram:https://instagram.com/dancer" }));
}

TEST(PublishedContactValue, EqualityCoversEveryFieldButIdOnlyChannelAndValue)
{
    const PublishedContact a { "Email", "A@B.IO", "mailto:a@b.io", "s1", "c1" };
    PublishedContact b = a;
    b.source = QStringLiteral("s2");
    b.value = QStringLiteral("a@b.io");
    EXPECT_EQ(a.id(), b.id());
    EXPECT_NE(a, b);
    EXPECT_EQ(QSet<PublishedContact>({ a, a, b }).size(), 2);
}

} // namespace
