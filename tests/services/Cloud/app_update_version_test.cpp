/*
 * Checks how AppUpdateService orders version strings, reads the running version and decides which
 * download address may be opened, and how a release is decoded from JSON. Tables of inputs go
 * straight into static calls, so no fixture or server is set up, and SCOPED_TRACE names the row
 * that failed. The one state shared beyond a test is the application version held by
 * QCoreApplication, which its test puts back.
 */
#include "services/Cloud/AppUpdateService.h"
#include "services/Cloud/CloudAccount.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

using namespace zd;

namespace {

// Turns an ordering into a word so that a failed EXPECT_STREQ prints "older" against "newer".
const char* name(std::strong_ordering order)
{
    return order < 0 ? "older" : (order > 0 ? "newer" : "same");
}

} // namespace

TEST(AppUpdateVersion, ComparesLikePeopleReadVersions)
{
    struct Case {
        const char* release;
        const char* own;
        std::strong_ordering expected;   // of the release against the running version
    };
    // Runs of digits compare as numbers: "1.10" beats "1.9" because 10 > 9, and "1.01" equals
    // "1.1". A further part counts even when it is zero, so "1.2.0" is newer than "1.2".
    const Case cases[] = {
        { "1.10", "1.9", std::strong_ordering::greater },
        { "1.9", "1.10", std::strong_ordering::less },
        { "1.2", "1.2", std::strong_ordering::equal },
        { "1.2.0", "1.2", std::strong_ordering::greater },
        { "0.5", "0", std::strong_ordering::greater },
        { "1.0", "0", std::strong_ordering::greater },
        { "0", "0", std::strong_ordering::equal },
        { "2.0", "10.0", std::strong_ordering::less },
        { "1.01", "1.1", std::strong_ordering::equal },
        { "1.0a", "1.0b", std::strong_ordering::less },
        // Digit runs longer than any integer type.
        { "1.100000000000000000000000", "1.99999999999999999999999", std::strong_ordering::greater },
        { "", "0", std::strong_ordering::less },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.release) + " vs " + c.own);
        const auto order = AppUpdateService::compareVersions(QString::fromUtf8(c.release), QString::fromUtf8(c.own));
        EXPECT_STREQ(name(order), name(c.expected));
        // Swapping the arguments must mirror the result: 0 <=> greater gives less, and equal stays
        // equal.
        EXPECT_STREQ(name(AppUpdateService::compareVersions(QString::fromUtf8(c.own), QString::fromUtf8(c.release))),
                     name(0 <=> c.expected));
        // An equal version is not newer, so the row "1.2" against "1.2" expects false here.
        EXPECT_EQ(AppUpdateService::isNewer({ QString::fromUtf8(c.release), {}, {} }, QString::fromUtf8(c.own)),
                  c.expected > 0);
    }
}

TEST(AppUpdateVersion, OwnVersionIsZeroWhenTheApplicationHasNone)
{
    // The version belongs to the whole process. The checks below are EXPECT, not ASSERT, so a
    // failed one still reaches the restore.
    const QString saved = QCoreApplication::applicationVersion();
    QCoreApplication::setApplicationVersion(QString());
    EXPECT_EQ(AppUpdateService::ownVersion(), QStringLiteral("0"));
    QCoreApplication::setApplicationVersion(QStringLiteral("1.2"));
    EXPECT_EQ(AppUpdateService::ownVersion(), QStringLiteral("1.2"));
    QCoreApplication::setApplicationVersion(saved);
}

TEST(AppUpdateVersion, ReleaseNeedsAllThreeTexts)
{
    const auto release = CloudAccount::decode<AppRelease>(R"({"version":"1.10","url":"https://zadudozere.app/d","notes":"","extra":1})");
    EXPECT_EQ(release, (AppRelease { QStringLiteral("1.10"), QStringLiteral("https://zadudozere.app/d"), QString() }));
    // Each text is left out in turn, then a number and a null take the place of a text. Null notes
    // are refused although empty notes are accepted above.
    for (const char* bad : { R"({"url":"u","notes":"n"})", R"({"version":"1","notes":"n"})", R"({"version":"1","url":"u"})",
                             R"({"version":1.1,"url":"u","notes":"n"})", R"({"version":"1","url":"u","notes":null})", "[]" }) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(CloudAccount::decode<AppRelease>(bad), DecodingError);
    }
}

TEST(AppUpdateVersion, DownloadOpensOnlyHttpsOnTheProductDomain)
{
    struct Case {
        const char* url;
        bool opens;
    };
    // A port, query and fragment are allowed, but capitals in the scheme or host are not. QUrl
    // lowercases both, so a check of the parsed address alone would let those rows through. In the
    // row with "@" the domain is mere user info and the host is another one.
    const Case cases[] = {
        { "https://zadudozere.app/download", true },
        { "https://zadudozere.app", true },
        { "https://zadudozere.app:8443/d?x=1#y", true },
        { "http://zadudozere.app/download", false },
        { "HTTPS://zadudozere.app/download", false },
        { "https://ZADUDOZERE.app/download", false },
        { "https://www.zadudozere.app/download", false },
        { "https://zadudozere.app.example.com/download", false },
        { "https://zadudozere.app@example.com/download", false },
        { "https://example.com/zadudozere.app", false },
        { "file:///zadudozere.app", false },
        { "javascript:alert(1)", false },
        { "https://zadudozere.app\\@example.com/", false },
        { "", false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        const auto address = AppUpdateService::downloadAddress({ QStringLiteral("9"), QString::fromUtf8(c.url), {} });
        EXPECT_EQ(address.has_value(), c.opens);
        if (address) {
            EXPECT_EQ(address->scheme(), QStringLiteral("https"));
            EXPECT_EQ(address->host(), QStringLiteral("zadudozere.app"));
        }
    }
}
