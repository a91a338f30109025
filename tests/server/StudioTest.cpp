/*
 * Fetches the studio page over HTTP and looks for fixed pieces of text in its HTML; no script is
 * run, so the page's behaviour in a browser is not exercised.
 */
#include "ServerTestSupport.h"

#include <gtest/gtest.h>

using namespace zd::test;
using namespace zd::test::server;

TEST(ServerStudio, ThePageNamesItsStartFromTheFragmentAndNeverShowsAToken)
{
    TestServer server;
    for (const char* path : { "/studio", "/studio/" }) {
        SCOPED_TRACE(path);
        const auto page = get(server, path);
        ASSERT_EQ(page.status, 200);
        const QString html = QString::fromUtf8(page.body);
        EXPECT_TRUE(html.contains(QStringLiteral("location.hash")));
        EXPECT_TRUE(html.contains(QStringLiteral("Сессия приложения передана")));
        // Whether a token arrived, never what it is.
        EXPECT_FALSE(html.contains(QStringLiteral("textContent = window.__crmToken")));
    }
    // A path below the page's own is not answered with it.
    EXPECT_EQ(get(server, "/studio/x").status, 404);
}
