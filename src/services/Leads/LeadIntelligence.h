#pragma once

#include "models/Enums.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <array>
#include <optional>
#include <utility>
#include <vector>

namespace zd {

// How recently and how often a profile posts. The raw value is the title that leads store in
// their activity field.
enum class ActivityLevel { VeryActive, Active, Moderate, Inactive, InsufficientData };

template <> struct RawCases<ActivityLevel> {
    static constexpr std::array<std::pair<ActivityLevel, const char*>, 5> cases { {
        { ActivityLevel::VeryActive, "Очень активен" },
        { ActivityLevel::Active, "Активен" },
        { ActivityLevel::Moderate, "Средняя активность" },
        { ActivityLevel::Inactive, "Неактивен" },
        { ActivityLevel::InsufficientData, "Недостаточно данных" },
    } };
};

// Text rules shared by the lead features: activity scoring, finding an Instagram profile in free
// text and telling artists from producers. Pure functions, safe on any thread.
namespace LeadIntelligence {

    struct Activity {
        ActivityLevel level = ActivityLevel::InsufficientData;
        int score = 0; // 0...100
        friend bool operator==(const Activity&, const Activity&) = default;
    };

    struct Classification {
        DiscoveredLeadType type = DiscoveredLeadType::Unknown; // Artist, Producer or Unknown
        int confidence = 15;                                   // 15...98
        QStringList terms;                                     // matched keywords, in list order
        friend bool operator==(const Classification&, const Classification&) = default;
    };

    // The e-mail address pattern the lead engine searches descriptions with (case ignored). A
    // top-level domain is letters, or a whole punycode label ("xn--p1ai", the Cyrillic ".рф").
    inline constexpr const char* emailPattern = "[A-Z0-9._%+-]+@[A-Z0-9.-]+\\.(?:XN--[A-Z0-9-]*[A-Z0-9]|[A-Z]{2,})";

    // One character of a web address written in free text: anything but white space, "<", ">"
    // and the double quote, and no symbol, emoji or invisible format character beyond ASCII, so
    // that "instagram.com/name🔥" ends before the emoji. ASCII symbols such as "=" and "~" belong
    // to addresses and stay. For patterns compiled with Unicode properties.
    inline constexpr const char* linkCharacter = "(?:[^\\s<>\"\\p{S}\\p{C}\\x{FE00}-\\x{FE0F}]|[$+=^`|~])";

    extern const QStringList artistTerms;
    extern const QStringList producerTerms;

    // `now` is injectable so that the whole-days rule can be tested; days are counted in the
    // local time zone, the way the user's calendar counts them.
    Activity activity(const std::optional<QDateTime>& last, int posts30, int posts90, bool musical,
                      const QDateTime& now = QDateTime::currentDateTime());

    // The Instagram profile link in a free text, or an empty text. A link to a profile wins over
    // a handle written without a link, which wins over a link to a post.
    QString instagram(const QString& text);

    // The e-mail addresses in a free text, as written, in order: every match of emailPattern
    // (case ignored) except the credentials of a link ("https://user:pass@host" holds none).
    QStringList emails(const QString& text);
    // The first of them, or an empty text.
    QString firstEmail(const QString& text);

    // Whether a link found at [start, end) of `text`, with or without its scheme, stops inside
    // its host at a space that more of the host follows ("https://exa mple.com", "https://example.
    // com", "www.exa mple.com"): no address at all.
    bool isHostCutBySpace(QStringView text, qsizetype start, qsizetype end);

    // Whether a handle written in free text names someone: it holds a letter or a digit and is
    // no piece of an address written out ("http", "https", "www", "com").
    bool isHandle(QStringView handle);

    // An address whose path is exactly one piece: a profile, not a post or a track.
    bool isProfileAddress(const QUrl& url);

    // Instagram's profile address for a handle: "https://", the profile host, "/" and the
    // handle as given. Every Instagram link the lead engine builds comes from here.
    QString instagramProfileAddress(QStringView handle);

    // An ASCII capital lowered; any other unit as it is.
    constexpr char16_t asciiLower(char16_t c)
    {
        return c >= u'A' && c <= u'Z' ? char16_t(c + (u'a' - u'A')) : c;
    }

    // `text` in lower case, exactly as QString::toLower gives it (an empty text gives a null
    // one). That looks every character up in the case tables; the texts of profiles and lead
    // files are mostly ASCII, lowered here directly. Only "İ" lowers to two characters, and a
    // surrogate pair must be lowered as one: a text with either goes the general way.
    QString lowerCase(QStringView text);

    Classification classify(const QString& text);

    // Finds which terms of a list a lower-case text contains, in one pass over the text: at each
    // character only the terms that start with it are compared (a discovery reads every profile
    // and channel it keeps, and a search per term walked the whole text once for each).
    class TermMatchers {
    public:
        explicit TermMatchers(const QStringList& terms);

        // The terms the text contains, in list order.
        QStringList in(QStringView lower) const;

    private:
        QStringList terms_;
        std::array<std::vector<qsizetype>, 128> startingWith_; // by an ASCII first character
        std::vector<std::pair<char16_t, qsizetype>> startingBeyondAscii_;
        std::vector<qsizetype> empty_; // found in any text
    };

    // The texts of all non-overlapping whole matches, in order of position; a pattern that does
    // not compile gives an empty list.
    QStringList matches(const QString& pattern, const QString& text,
                        QRegularExpression::PatternOptions options = QRegularExpression::NoPatternOption);
    // The same for a compiled expression, giving capture group `group` of every match instead;
    // a match in which the group took no part gives nothing.
    QStringList matches(const QRegularExpression& expression, const QString& text, int group = 0);

    // Where a link found in free text at [start, end) really ends. A bracket or quotation mark
    // that the text opened just before the link closes there: "[site.com/x](https://site.com/x)"
    // and "«t.me/name»" end at their "]" and "»", unless the link opened one of its own.
    qsizetype linkEnd(QStringView text, qsizetype start, qsizetype end);

    struct FoundLink {
        qsizetype start = 0;
        qsizetype end = 0;
    };
    // Every link that capture group `group` of the expression finds, each ended by linkEnd; the
    // search goes on from that end, so the address after a Markdown link's text is found too.
    std::vector<FoundLink> links(const QRegularExpression& expression, const QString& text, int group = 0);

} // namespace LeadIntelligence

} // namespace zd
