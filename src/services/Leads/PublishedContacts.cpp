#include "services/Leads/PublishedContacts.h"

#include "services/Leads/KnownHosts.h"
#include "services/Leads/LeadIntelligence.h"
#include "services/Leads/StoredJson.h"
#include "services/TextLines.h"

#include <QRegularExpression>
#include <QUrl>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <optional>

namespace zd {

size_t qHash(const PublishedContact& contact, size_t seed) noexcept
{
    return qHashMulti(seed, contact.channel, contact.value, contact.url, contact.source, contact.context);
}

namespace PublishedContacts {

namespace {

    namespace Channel {
        const QString email = QStringLiteral("Email");
        const QString instagram = QStringLiteral("Instagram");
        const QString tiktok = QStringLiteral("TikTok");
        const QString telegram = QStringLiteral("Telegram");
        const QString whatsapp = QStringLiteral("WhatsApp");
        const QString discord = QStringLiteral("Discord");
        const QString x = QStringLiteral("X");
        const QString facebook = QStringLiteral("Facebook");
        const QString messenger = QStringLiteral("Messenger");
        const QString vk = QStringLiteral("VK");
        const QString threads = QStringLiteral("Threads");
        const QString snapchat = QStringLiteral("Snapchat");
        const QString soundcloud = QStringLiteral("SoundCloud");
        const QString allLinks = QStringLiteral("Все ссылки");
        const QString website = QStringLiteral("Сайт / ссылка");
        const QString phone = QStringLiteral("Телефон");
    } // namespace Channel

    struct HostRule {
        const char* host;
        const QString& channel;
        int barePosition;              // place inside the link pattern; 0 = recognised only with a scheme
        const char* rewrite = nullptr; // the host the link is moved to
    };

    // In order of comparison. The bare positions order the hosts inside the link pattern.
    const std::array<HostRule, 27>& hostRules()
    {
        using namespace KnownHosts;
        static const std::array<HostRule, 27> rules { {
            { instagramProfile, Channel::instagram, 1 },
            { tiktokProfile, Channel::tiktok, 2 },
            { telegramShortLink, Channel::telegram, 3 },
            { telegramAlternateShortLink, Channel::telegram, 4, telegramShortLink },
            { whatsappClickToChat, Channel::whatsapp, 5 },
            { whatsappApi, Channel::whatsapp, 6 },
            { whatsappWeb, Channel::whatsapp, 0 },
            { whatsappGroupInvite, Channel::whatsapp, 0 },
            { discordInvite, Channel::discord, 7 },
            { discordWeb, Channel::discord, 8 },
            { xFormerWeb, Channel::x, 9, xWeb },
            { xWeb, Channel::x, 10 },
            { facebookWeb, Channel::facebook, 11 },
            { facebookMobile, Channel::facebook, 13 },
            { facebookShort, Channel::facebook, 12 },
            { messengerWeb, Channel::messenger, 14 },
            { messengerShortLink, Channel::messenger, 15 },
            { vkWeb, Channel::vk, 16 },
            { vkSecondWeb, Channel::vk, 17 },
            { threadsFormerWeb, Channel::threads, 23 },
            { threadsWeb, Channel::threads, 24 },
            { snapchatWeb, Channel::snapchat, 25 },
            { soundcloudWeb, Channel::soundcloud, 18 },
            { linktreePage, Channel::allLinks, 20 },
            { beaconsPage, Channel::allLinks, 21 },
            { taplinkPage, Channel::allLinks, 22 },
            { bandcampWeb, Channel::website, 19 },
        } };
        return rules;
    }

    const HostRule* ruleForHost(const QString& host)
    {
        for (const HostRule& rule : hostRules()) {
            if (host == QLatin1String(rule.host))
                return &rule;
        }
        return nullptr;
    }

    bool isProfileChannel(const QString& channel)
    {
        return channel == Channel::instagram || channel == Channel::telegram || channel == Channel::tiktok
            || channel == Channel::x || channel == Channel::threads;
    }

    // Compiled once: every extraction runs them over every line of a description.
    QRegularExpression compiled(const QString& pattern,
                                QRegularExpression::PatternOptions options = QRegularExpression::NoPatternOption)
    {
        QRegularExpression expression(pattern, options | QRegularExpression::UseUnicodePropertiesOption);
        expression.optimize();
        return expression;
    }

    QString linkPattern()
    {
        std::vector<const HostRule*> bare;
        for (const HostRule& rule : hostRules()) {
            if (rule.barePosition > 0)
                bare.push_back(&rule);
        }
        std::sort(bare.begin(), bare.end(),
                  [](const HostRule* a, const HostRule* b) { return a->barePosition < b->barePosition; });
        QStringList hosts;
        for (const HostRule* rule : bare)
            hosts.append(QRegularExpression::escape(QString::fromLatin1(rule->host)));
        return QStringLiteral(R"re((?i)https?://%2+|(?<![\w@.])(?:www\.)?(?:%1)/%2+)re")
            .arg(hosts.join(QLatin1Char('|')), QLatin1String(LeadIntelligence::linkCharacter));
    }

    struct Patterns {
        QRegularExpression link = compiled(linkPattern());
        QRegularExpression labelledWebsite = compiled(QString::fromUtf8(
            R"re((?i)(?:website|сайт|site)\s*[:—\-]\s*((?:www\.)?[a-z0-9-]+(?:\.[a-z0-9-]+)+(?::[0-9]+)?(?:/%1*)?))re")
                                                          .arg(QLatin1String(LeadIntelligence::linkCharacter)));
        QRegularExpression discord = compiled(QString::fromUtf8(
            R"re((?i)\bdiscord\s*[:—\-]\s*@?([a-z0-9._]{1,31}[a-z0-9_](?:#[0-9]{4})?))re"));
        QRegularExpression phone = compiled(QString::fromUtf8(
            R"re((?i)(?:whatsapp|телефон|phone|tel)\s*[:—\-]\s*(\+[0-9][0-9 ()\-]{6,20}[0-9]))re"));
    };

    const Patterns& patterns()
    {
        static const Patterns instance;
        return instance;
    }

    QString telegramAddress(QStringView handle)
    {
        return QStringLiteral("https://%1/").arg(QLatin1String(KnownHosts::telegramShortLink)).append(handle);
    }

    QString tiktokAddress(QStringView handle)
    {
        return QStringLiteral("https://%1/@").arg(QLatin1String(KnownHosts::tiktokProfile)).append(handle);
    }

    // A handle written without a link, and the profile address it stands for. A handle ends at
    // its last letter, digit or "_", so the full stop that ends a sentence stays outside; a
    // handle that runs on past its longest length, or into a "/", is no handle.
    struct HandleRule {
        const QString& channel;
        QRegularExpression expression;
        QString (*address)(QStringView handle);
    };

    const std::array<HandleRule, 3>& handleRules()
    {
        static const std::array<HandleRule, 3> rules { {
            { Channel::instagram,
              compiled(QString::fromUtf8(R"re((?i)(?:\binstagram\b|\binsta\b|\big\b|инстаграм|инста)(?:\s*[:—\-]\s*@?|\s+@)([a-z0-9._]{1,29}[a-z0-9_])(?![a-z0-9_/]|\.+[a-z0-9_/]))re")),
              LeadIntelligence::instagramProfileAddress },
            { Channel::telegram,
              compiled(QString::fromUtf8(R"re((?i)(?:\btelegram\b|\btg\b|телеграм)(?:\s*[:—\-]\s*@?|\s+@)([a-z0-9_]{5,32})(?![a-z0-9_/]))re")),
              telegramAddress },
            { Channel::tiktok,
              compiled(QString::fromUtf8(R"re((?i)(?:\btiktok\b|тик\s*ток)(?:\s*[:—\-]\s*@?|\s+@)([a-z0-9._]{1,23}[a-z0-9_])(?![a-z0-9_/]|\.+[a-z0-9_/]))re")),
              tiktokAddress },
        } };
        return rules;
    }

    QString trimmedOf(const QString& text, QStringView characters)
    {
        qsizetype begin = 0;
        qsizetype end = text.size();
        while (begin < end && characters.contains(text.at(begin)))
            ++begin;
        while (end > begin && characters.contains(text.at(end - 1)))
            --end;
        return text.sliced(begin, end - begin);
    }

    // A link's end as written, without the punctuation of the sentence around it: full stops,
    // commas and the like, and closing brackets and quotation marks that nothing inside the link
    // opened, so that "(see https://example.com/page_(wiki))." keeps the page's own pair and
    // "«Канал: t.me/name»" loses its "»".
    QString trimmedLink(const QString& text)
    {
        static constexpr QStringView punctuation = u".,;!?";
        static constexpr QStringView opening = u"([{\u00ab\u2039\u201c\u2018";
        static constexpr QStringView closing = u")]}\u00bb\u203a\u201d\u2019";
        qsizetype begin = 0;
        qsizetype end = text.size();
        while (begin < end && (punctuation.contains(text.at(begin)) || closing.contains(text.at(begin))))
            ++begin;
        std::array<qsizetype, opening.size()> opened {};
        std::array<qsizetype, closing.size()> closed {};
        for (qsizetype at = begin; at < end; ++at) {
            if (const qsizetype kind = opening.indexOf(text.at(at)); kind >= 0)
                ++opened[kind];
            else if (const qsizetype kind = closing.indexOf(text.at(at)); kind >= 0)
                ++closed[kind];
        }
        while (end > begin) {
            const QChar last = text.at(end - 1);
            const qsizetype kind = closing.indexOf(last);
            if (kind >= 0 ? closed[kind] <= opened[kind] : !punctuation.contains(last))
                break;
            if (kind >= 0)
                --closed[kind];
            --end;
        }
        return text.sliced(begin, end - begin);
    }

    // The text of an address, with spaces kept encoded so that it parses again as it stands.
    QString addressText(const QUrl& url)
    {
        if (!url.isValid())
            return {};
        QString text = url.toString(QUrl::EncodeSpaces);
        if (!QUrl(text, QUrl::StrictMode).isValid())
            text = url.toString(QUrl::FullyEncoded);
        return text;
    }

    struct Link {
        const QString& channel;
        QString address;
    };

    // A candidate link as it is stored: https, lower-case host without "www.", the host moved
    // where a service moved, and a profile address without query, fragment or trailing slash.
    std::optional<Link> normalizedLink(const QString& candidate)
    {
        QString text = trimmedLink(candidate);
        if (!text.toLower().startsWith(QLatin1String("http")))
            text.prepend(QLatin1String("https://"));
        QUrl url(text, QUrl::StrictMode);
        if (!url.isValid() || url.host().isEmpty())
            return std::nullopt;
        const QString scheme = url.scheme().toLower();
        if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
            return std::nullopt;
        // Credentials in a link are never what a person means to publish as a contact.
        if (!url.userName().isEmpty() || !url.password().isEmpty())
            return std::nullopt;

        url.setScheme(QStringLiteral("https"));
        QString host = url.host().toLower();
        if (host.startsWith(QLatin1String("www.")))
            host.remove(0, 4);
        const HostRule* rule = ruleForHost(host);
        const QString& channel = rule ? rule->channel : Channel::website;
        if (rule && rule->rewrite)
            host = QString::fromLatin1(rule->rewrite);
        url.setHost(host);

        const QString path = trimmedOf(url.path(QUrl::FullyEncoded), u"/");
        if (isProfileChannel(channel) && !path.isEmpty() && !path.contains(QLatin1Char('/'))) {
            url.setQuery(QString());
            url.setFragment(QString());
            url.setPath(QLatin1Char('/') + path, QUrl::TolerantMode);
        }
        QString address = addressText(url);
        if (address.isEmpty())
            return std::nullopt;
        return Link { channel, std::move(address) };
    }

    QString digitsOf(const QString& text)
    {
        QString digits;
        for (QChar c : text) {
            if (c.isDigit())
                digits.append(c);
        }
        return digits;
    }

    // Collects the contacts of one text: each id once, every contact with the caller's source.
    class Collector {
    public:
        explicit Collector(const QString& source)
            : source_(source)
        {
        }

        void add(const QString& channel, const QString& value, const QString& url, const QString& context)
        {
            PublishedContact contact { channel, value, url, source_, context };
            if (seen_.contains(contact.id()))
                return;
            seen_.insert(contact.id());
            contacts_.push_back(std::move(contact));
        }

        std::vector<PublishedContact> take() { return std::move(contacts_); }

    private:
        QString source_;
        QSet<QString> seen_;
        std::vector<PublishedContact> contacts_;
    };

    void extractEmails(const QString& line, Collector& out)
    {
        for (const QString& match : LeadIntelligence::emails(line)) {
            const QString address = match.toLower();
            out.add(Channel::email, address, QStringLiteral("mailto:") + address, line);
        }
    }

    // Capture group `group` of every match, ended where the text closes what it opened before the
    // link, unless a space cuts the host it starts with.
    void addCandidates(const QRegularExpression& expression, const QString& line, int group, QStringList& candidates)
    {
        for (const LeadIntelligence::FoundLink& link : LeadIntelligence::links(expression, line, group)) {
            if (!LeadIntelligence::isHostCutBySpace(line, link.start, link.end))
                candidates.append(line.sliced(link.start, link.end - link.start));
        }
    }

    void extractLinks(const QString& line, Collector& out)
    {
        QStringList candidates;
        addCandidates(patterns().link, line, 0, candidates);
        addCandidates(patterns().labelledWebsite, line, 1, candidates);
        for (const QString& candidate : candidates) {
            if (const std::optional<Link> link = normalizedLink(candidate))
                out.add(link->channel, link->address, link->address, line);
        }
    }

    void extractHandles(const QString& line, Collector& out)
    {
        for (const HandleRule& rule : handleRules()) {
            for (const QString& handle : LeadIntelligence::matches(rule.expression, line, 1)) {
                if (!LeadIntelligence::isHandle(handle))
                    continue;
                const QString address = rule.address(handle.toLower());
                out.add(rule.channel, address, address, line);
            }
        }
    }

    void extractDiscord(const QString& line, Collector& out)
    {
        for (const QString& handle : LeadIntelligence::matches(patterns().discord, line, 1)) {
            if (LeadIntelligence::isHandle(handle))
                out.add(Channel::discord, handle, QString(), line);
        }
    }

    void extractPhones(const QString& line, Collector& out)
    {
        const bool whatsapp = line.toLower().contains(QLatin1String("whatsapp"));
        for (const QString& number : LeadIntelligence::matches(patterns().phone, line, 1)) {
            const QString digits = digitsOf(number);
            const QString value = QLatin1Char('+') + digits;
            if (whatsapp)
                out.add(Channel::whatsapp, value,
                        QStringLiteral("https://%1/%2").arg(QLatin1String(KnownHosts::whatsappClickToChat), digits), line);
            else
                out.add(Channel::phone, value, QStringLiteral("tel:") + value, line);
        }
    }

    constexpr std::array<const char*, 5> memberNames { "channel", "value", "url", "source", "context" };

} // namespace

std::vector<PublishedContact> extract(const QString& text, const QString& source)
{
    Collector collector(source);
    TextLines::forEachLine(text, [&](QStringView view) {
        const QString line = view.toString();
        extractEmails(line, collector);
        extractLinks(line, collector);
        extractHandles(line, collector);
        extractDiscord(line, collector);
        extractPhones(line, collector);
    });
    return collector.take();
}

nlohmann::ordered_json toJson(const std::vector<PublishedContact>& contacts)
{
    nlohmann::ordered_json array = nlohmann::ordered_json::array();
    for (const PublishedContact& contact : contacts) {
        nlohmann::ordered_json object;
        object["channel"] = contact.channel.toStdString();
        object["value"] = contact.value.toStdString();
        object["url"] = contact.url.toStdString();
        object["source"] = contact.source.toStdString();
        object["context"] = contact.context.toStdString();
        array.push_back(std::move(object));
    }
    return array;
}

std::optional<std::vector<PublishedContact>> fromJson(const nlohmann::json& document)
{
    if (!document.is_array())
        return std::nullopt;
    std::vector<PublishedContact> contacts;
    contacts.reserve(document.size());
    for (const nlohmann::json& element : document) {
        if (!element.is_object())
            return std::nullopt;
        std::array<QString, memberNames.size()> fields;
        for (size_t i = 0; i < memberNames.size(); ++i) {
            const auto member = element.find(memberNames[i]);
            if (member == element.end() || !member->is_string())
                return std::nullopt;
            fields[i] = QString::fromStdString(member->get_ref<const std::string&>());
        }
        contacts.push_back({ fields[0], fields[1], fields[2], fields[3], fields[4] });
    }
    return contacts;
}

QString encode(const std::vector<PublishedContact>& contacts)
{
    return StoredJson::write(toJson(contacts));
}

std::vector<PublishedContact> decode(const QString& json)
{
    return fromJson(nlohmann::json::parse(json.toStdString(), nullptr, false)).value_or(std::vector<PublishedContact> {});
}

QSet<QString> identityKeys(const std::vector<PublishedContact>& contacts)
{
    static const QStringList identityChannels { Channel::instagram, Channel::tiktok, Channel::x, Channel::soundcloud };
    QSet<QString> keys;
    for (const PublishedContact& contact : contacts) {
        if (!identityChannels.contains(contact.channel))
            continue;
        const QUrl url(contact.url, QUrl::StrictMode);
        if (url.isValid() && LeadIntelligence::isProfileAddress(url))
            keys.insert(contact.id());
    }
    return keys;
}

} // namespace PublishedContacts

} // namespace zd
