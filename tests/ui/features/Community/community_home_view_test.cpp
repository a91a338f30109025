/*
 * Runs the community card against a scripted test server and checks what the user ends up seeing.
 * A test first prepares members, news and canned answers, then shownCard builds the card, shows it
 * and returns once its load has ended, so the answers must be in place before that call. The
 * checks then read child widgets by object name, along with the card's own error text, posts and
 * sheet. Links the card opens land in a list of the fixture instead of a browser.
 */
#include "community_support.h"

#include "support/Screenshot.h"
#include "ui/design/AvatarBadge.h"
#include "ui/design/ClampedText.h"
#include "ui/features/Community/CommunityHomeView.h"
#include "ui/features/Community/CommunityView.h"

#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>

using namespace zd;
using namespace zd::ui;
using namespace zd::test;

namespace {

class CommunityHomeTest : public CommunityScreenTest {
protected:
    std::unique_ptr<CommunityHomeView> shownCard(CloudAccount& account)
    {
        CommunityHomeView::Environment environment;
        // The lambda holds the fixture's this pointer, so a card must not outlive the test that
        // made it.
        environment.openURL = [this](const QUrl& url) { opened.push_back(url); };
        environment.loader = loader.get();
        auto card = std::make_unique<CommunityHomeView>(account, nullptr, environment);
        // Created before the card is shown: a signal sent while the window is being exposed is
        // then already counted, and waiting for another one would only run into the timeout.
        QSignalSpy loaded(card.get(), &CommunityHomeView::loaded);
        card->resize(1000, 600);
        // A size of its own, so that the layout never resizes the window (the offscreen platform
        // would complain of every such change).
        card->setMinimumSize(1, 1);
        card->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(card.get()));
        // A load that fails at once (a refused connection) may end while the window is exposed.
        EXPECT_TRUE(!loaded.isEmpty() || loaded.wait(20000));
        return card;
    }

    // Gathers the text of every label with this object name at any depth, so a repeated row part
    // such as the author gives one entry per row.
    static QStringList labelTexts(QWidget& card, const QString& name)
    {
        QStringList out;
        for (const QLabel* label : card.findChildren<QLabel*>(name))
            out << label->text();
        return out;
    }

    // Grows across all cards of one test and is not cleared between them.
    std::vector<QUrl> opened;
};

} // namespace

TEST_F(CommunityHomeTest, ShowsTheFirstTwoNewsAndTheTopThreeAsTheyCame)
{
    Member owner = member("owner", "Владелец", QStringLiteral("owner"));
    // Posted from 1 to 5, so the newest two are 5 and 4; the other three must not appear on the
    // card.
    for (int i = 1; i <= 5; ++i)
        postNews(owner, QStringLiteral("новость %1").arg(i));
    server.script(QStringLiteral("GET"), QStringLiteral("/community/leaderboard"), 200,
                  R"({"month":"2025-05","leaders":[{"id":"u1","name":"<b>x</b>","sales":7}]})");
    auto card = shownCard(*owner.account);

    QStringList shown;
    for (const ClampedText* text : card->findChildren<ClampedText*>(QStringLiteral("newsText")))
        shown << text->text();
    EXPECT_EQ(shown, (QStringList { "новость 5", "новость 4" })) << "newest first, as the server lists them";
    EXPECT_EQ(labelTexts(*card, QStringLiteral("newsAuthor")), (QStringList { "Владелец", "Владелец" }));
    // The answer carries no place number, so "1" comes from the leader's position in the list.
    EXPECT_EQ(labelTexts(*card, QStringLiteral("leaderPlace")), QStringList { "1" });
    EXPECT_EQ(labelTexts(*card, QStringLiteral("leaderSales")), QStringList { "7" });
    // Outside text is text: the tags show as typed, never as markup.
    const auto* name = card->findChild<QLabel*>(QStringLiteral("leaderName"));
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->text(), QStringLiteral("<b>x</b>"));
    // The text check alone would not do: text() returns the raw string even when a label in its
    // default automatic format draws it as bold markup.
    EXPECT_EQ(name->textFormat(), Qt::PlainText);
    const auto* badge = card->findChild<AvatarBadge*>();
    ASSERT_NE(badge, nullptr);
    // The initials are taken from the raw name too: the first two characters of "<b>x</b>", in
    // upper case.
    EXPECT_EQ(badge->initials(), QStringLiteral("<B"));
    EXPECT_EQ(badge->address()->path(), QStringLiteral("/public/avatar/u1"));
    EXPECT_TRUE(card->error().isEmpty());
    EXPECT_FALSE(card->statusLabel()->isVisibleTo(card.get()));
    EXPECT_EQ(card->findChild<QLabel*>(QStringLiteral("newsEmpty")), nullptr);
}

TEST_F(CommunityHomeTest, OnlyHttpsLinksOpenAndLongTextsAreCutToFourLines)
{
    Member admin = member("admin", "Админ", QStringLiteral("admin"));
    const QString tenLines = QStringLiteral("строка\nстрока\nстрока\nстрока\nстрока\nстрока\nстрока\nстрока\nстрока\nконец");
    struct Case {
        QString link;
        bool shown;
    };
    // The upper-case scheme is refused although QUrl would turn it into lower case, so a test of
    // the parsed scheme alone would let it through. The fourth link has the right prefix but a
    // space in its host, so the prefix alone is not enough either.
    const Case cases[] = {
        { QString(), false },
        { QStringLiteral("http://example.com/a"), false },
        { QStringLiteral("HTTPS://example.com/a"), false },
        { QStringLiteral("https://exa mple.com/%zz"), false },
        { QStringLiteral("https://example.com/material"), true },
    };
    for (const Case& c : cases) {
        server.script(QStringLiteral("GET"), QStringLiteral("/community/feed"), 200,
                      QJsonDocument(QJsonObject { { "posts", QJsonArray { QJsonObject { { "id", "p" }, { "text", tenLines },
                                                                                          { "link", c.link }, { "name", "N" },
                                                                                          { "authorID", "a" },
                                                                                          { "createdAt", 1 } } } } })
                          .toJson(QJsonDocument::Compact));
        auto card = shownCard(*admin.account);
        auto* link = card->findChild<QPushButton*>(QStringLiteral("newsLink"));
        EXPECT_EQ(link != nullptr, c.shown) << c.link.toStdString();
        if (link) {
            EXPECT_EQ(link->text(), QStringLiteral("Открыть материал"));
            QTest::mouseClick(link, Qt::LeftButton);
            // The list is shared by all the cases, and one entry is right because only the last
            // case shows a button to click. The assertion also guards the access to the first
            // element below.
            ASSERT_EQ(opened.size(), 1u);
            EXPECT_EQ(opened[0], QUrl(c.link));
        }
        const auto* text = card->findChild<ClampedText*>(QStringLiteral("newsText"));
        ASSERT_NE(text, nullptr);
        // The lines are worked out for the width the widget really has after layout. Ten typed
        // lines must come back as four, the fourth ending in an ellipsis to show that text was
        // left out.
        const QStringList lines = text->lines(text->width());
        ASSERT_EQ(lines.size(), 4);
        EXPECT_TRUE(lines.last().endsWith(QChar(u'\u2026'))) << lines.last().toStdString();
    }
}

TEST_F(CommunityHomeTest, TheSheetOpensANewHubOnTheFeedEachTime)
{
    Member me = member("me", "Я");
    auto card = shownCard(*me.account);
    // Drops the requests of the card's first load, so that the check after closing sees only later
    // ones.
    server.clearRequests();
    QTest::mouseClick(card->openButton(), Qt::LeftButton);
    ASSERT_TRUE(card->showing());
    QDialog* sheet = card->sheet();
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    EXPECT_GE(sheet->minimumWidth(), 900);
    EXPECT_GE(sheet->minimumHeight(), 680);
    // A QPointer turns null when its object is destroyed, which is how the wait below learns that
    // closing the sheet really deletes the hub and does not just hide it.
    QPointer<CommunityView> first = card->hub();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->section(), QStringLiteral("Лента"));
    // Moves away from the starting section, so that a second hub that kept the old state would be
    // noticed.
    first->setSection(QStringLiteral("Рейтинг"));
    QTRY_VERIFY(!first->busy());

    auto* close = sheet->findChild<QPushButton*>(QStringLiteral("closeCommunity"));
    ASSERT_NE(close, nullptr);
    EXPECT_EQ(close->text(), QStringLiteral("Закрыть"));
    QTest::mouseClick(close, Qt::LeftButton);
    EXPECT_FALSE(card->showing());
    QTRY_VERIFY(!first);
    EXPECT_TRUE(seen(QStringLiteral("/community/feed")).empty()) << "opening and closing do not reload the card";

    QTest::mouseClick(card->openButton(), Qt::LeftButton);
    ASSERT_NE(card->hub(), nullptr);
    EXPECT_EQ(card->hub()->section(), QStringLiteral("Лента"));
    card->closeSheet();
}

TEST_F(CommunityHomeTest, AnUnreachableServerShowsBothEmptyTextsAndTheReason)
{
    CloudAccount::Environment environment;
    environment.baseUrl = QStringLiteral("http://127.0.0.1:%1").arg(closedPort());
    environment.credentials = &keychain;
    environment.transferTimeout = std::chrono::milliseconds(3000);
    // Declared before the card, which keeps a reference to it: locals are destroyed in reverse
    // order, so the card goes first.
    CloudAccount account(environment);
    auto card = shownCard(account);
    // The reason in the user's words, not the network layer's "Connection refused".
    EXPECT_EQ(card->error(), QStringLiteral("Не удалось загрузить сообщество. Сервер недоступен: соединение отклонено"));
    // Asks whether the label would show if the card itself were shown, so the result does not
    // depend on the state of the window.
    EXPECT_TRUE(card->statusLabel()->isVisibleTo(card.get()));
    EXPECT_EQ(card->findChild<QLabel*>(QStringLiteral("newsEmpty"))->text(),
              QStringLiteral("Новые материалы и объявления появятся здесь."));
    EXPECT_EQ(card->findChild<QLabel*>(QStringLiteral("leadersEmpty"))->text(),
              QStringLiteral("Твоё имя может стать первым. Рейтинг строится по подтверждённым продажам."));
}

TEST_F(CommunityHomeTest, AFailedLeaderboardKeepsTheNewsAndAStoppedLoadShowsNothing)
{
    Member owner = member("owner", "Владелец", QStringLiteral("owner"));
    postNews(owner, QStringLiteral("есть новость"));
    server.script(QStringLiteral("GET"), QStringLiteral("/community/leaderboard"), 500, QByteArray());
    auto card = shownCard(*owner.account);
    // The two parts of the load stand apart: the failed leaderboard sets the error and its empty
    // text, while the one post is kept.
    EXPECT_EQ(card->posts().size(), 1u);
    EXPECT_EQ(card->error(), QStringLiteral("Не удалось загрузить сообщество. Сервер недоступен (500)"));
    EXPECT_NE(card->findChild<QLabel*>(QStringLiteral("leadersEmpty")), nullptr);

    // Leaving the screen while the news are on their way: nothing is written, the old text stays.
    server.script(QStringLiteral("GET"), QStringLiteral("/community/feed"), 404, R"({"error":"поздно"})", 500);
    card->hide();
    card->show();
    // The feed's answer is held back for 500 ms. Hiding after 100 ms catches the request under
    // way, and the 700 ms that follow go past the moment the answer would come. Its text differs
    // from the earlier error, so a late write would show in the last check.
    QTest::qWait(100);
    card->hide();
    QTest::qWait(700);
    EXPECT_EQ(card->error(), QStringLiteral("Не удалось загрузить сообщество. Сервер недоступен (500)"));
}

TEST_F(CommunityHomeTest, Screenshot)
{
    Member owner = member("owner", "Владелец", QStringLiteral("owner"));
    postNews(owner, QStringLiteral("Новый набор барабанов уже в студии. Забирай и делись битами в ленте!"),
             QStringLiteral("https://example.com/kit"));
    postNews(owner, QStringLiteral("Неделя коллабораций: ищи соавторов во вкладке «Друзья»."));
    server.script(QStringLiteral("GET"), QStringLiteral("/community/leaderboard"), 200,
                  R"({"month":"2025-05","leaders":[{"id":"u1","name":"Ночной продюсер","sales":12},)"
                  R"({"id":"u2","name":"alex_beats","sales":9},{"id":"u3","name":"Алёна","sales":4}]})");
    CommunityHomeView::Environment environment;
    environment.loader = loader.get();
    CommunityHomeView card(*owner.account, nullptr, environment);
    card.setMinimumSize(1, 1);
    // Connected before the first screenshot, since taking it puts the card on screen and the load
    // may end during that call.
    QSignalSpy loaded(&card, &CommunityHomeView::loaded);
    EXPECT_FALSE(saveScreenshot(card, QStringLiteral("community-home-card"), QSize(1000, 420)).isEmpty());
    // The first picture may be taken before the data is there. The second, under the same name, is
    // taken once the load has ended and so shows the news and leaders.
    EXPECT_TRUE(loaded.size() > 0 || loaded.wait(10000));
    EXPECT_FALSE(saveScreenshot(card, QStringLiteral("community-home-card"), QSize(1000, 420)).isEmpty());
}
