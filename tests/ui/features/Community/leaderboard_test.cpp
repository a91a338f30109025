/*
 * Checks the monthly ranking and the sale proofs behind it, from the form a seller fills in to the
 * owner's review and the place on the board. Tests open either the whole hub on its ranking
 * section, which holds board and proofs together, or a VerifiedSalesView alone. Some script the
 * server's replies to fix exact data; others let the test server keep the sales, so that one
 * member's view sees what another sent. Cards are painted by a delegate and are not widgets, so
 * the helpers read model roles and click computed rectangles. Loads are asynchronous: wait for the
 * sales before touching a row.
 */
#include "community_support.h"

#include "support/KeyTyping.h"
#include "support/PaintedText.h"
#include "support/Screenshot.h"
#include "support/SystemLocales.h"

#include "ui/design/DesignSystem.h"
#include "ui/design/EmptyState.h"
#include "ui/features/Community/CommunityKit.h"
#include "ui/features/Community/CommunityRanking.h"
#include "ui/features/Community/CommunityView.h"
#include "ui/features/Community/VerifiedSalesList.h"
#include "ui/features/Community/VerifiedSalesView.h"

#include <QDateEdit>
#include <QDateTime>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>

using namespace zd;
using namespace zd::ui;
using namespace zd::test;

namespace {

// Opens the two views at fixed sizes and reads them through object names, model roles and the
// delegate's rectangles.
class LeaderboardTest : public CommunityScreenTest {
protected:
    // Waits twice, because opening the hub and switching to the section can each start a load.
    // When it returns, the board's data is in, so callers may read leaders() at once.
    std::unique_ptr<CommunityView> rankingTab(CloudAccount& account)
    {
        auto hub = std::make_unique<CommunityView>(account);
        hub->resize(1000, 900);
        // An explicit minimum takes precedence over the one the layout would impose, so the
        // content cannot push the window beyond the size asked for.
        hub->setMinimumSize(1, 1);
        hub->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(hub.get()));
        EXPECT_TRUE(QTest::qWaitFor([&] { return !hub->busy(); }, 20000));
        hub->setSection(QStringLiteral("Рейтинг"));
        EXPECT_TRUE(QTest::qWaitFor([&] { return !hub->busy(); }, 20000));
        return hub;
    }

    // Returns as soon as the window is exposed, without waiting for the sales; callers wait for
    // the number they expect.
    std::unique_ptr<VerifiedSalesView> salesView(CloudAccount& account)
    {
        auto view = std::make_unique<VerifiedSalesView>(account);
        view->resize(800, 900);
        view->setMinimumSize(1, 1);
        view->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        return view;
    }

    // Collects labels at any depth by object name, in the order findChildren walks the tree. Tests
    // that use first() and last() count on that order matching the rows.
    static QStringList texts(QWidget* root, const char* name)
    {
        QStringList out;
        for (QLabel* label : root->findChildren<QLabel*>(QString::fromLatin1(name)))
            out << label->text();
        return out;
    }

    // Builds a reply with one sale per status, numbered from 1, so row 0 is "s1" and has the first
    // status in the list.
    static QByteArray salesReply(const QStringList& statuses)
    {
        QJsonArray sales;
        int n = 0;
        for (const QString& status : statuses) {
            ++n;
            sales.append(QJsonObject { { "id", QStringLiteral("s%1").arg(n) }, { "title", QStringLiteral("Бит %1").arg(n) },
                                       { "evidence", "https://example.com/proof" }, { "status", status },
                                       { "name", "Продюсер" }, { "soldAt", 1700000000000.0 } });
        }
        return QJsonDocument(QJsonObject { { "sales", sales } }).toJson(QJsonDocument::Compact);
    }

    // Gives one flag per row, so comparing with a whole vector also checks the number of rows.
    static std::vector<bool> reviewable(const VerifiedSalesView& view)
    {
        std::vector<bool> out;
        const QAbstractItemModel* model = view.list()->model();
        for (int row = 0; row < model->rowCount(); ++row)
            out.push_back(model->index(row, 0).data(VerifiedSalesModel::ReviewableRole).toBool());
        return out;
    }

    // The buttons are places in a painted row, not widgets, so the click goes to the viewport at
    // the centre of the rectangle the delegate computes. The row has to be loaded and scrolled
    // into view.
    static void clickReview(VerifiedSalesView& view, int row, bool approve)
    {
        const QRect item = view.list()->visualRect(view.list()->model()->index(row, 0));
        const QRect button = approve ? VerifiedSaleDelegate::approveRect(item) : VerifiedSaleDelegate::rejectRect(item);
        QTest::mouseClick(view.list()->viewport(), Qt::LeftButton, {}, button.center());
    }

    // The title is typed key by key, as a user would, and is cleared first because typing adds to
    // what is there. The evidence is replaced in one step.
    void fill(VerifiedSalesView& view, const QString& title, const QString& evidence)
    {
        view.titleField()->clear();
        typeCharacters(view.titleField(), title);
        view.evidenceField()->setPlainText(evidence);
    }
};

} // namespace

TEST_F(LeaderboardTest, PlacesReadTwoDigitsAndEveryCountTakesItsRussianForm)
{
    // Positions count from zero and places from one: 8 becomes "09", 9 becomes "10", and 99 grows
    // to three digits without being cut.
    const std::pair<int, const char*> places[] = { { 0, "01" }, { 8, "09" }, { 9, "10" }, { 99, "100" } };
    for (const auto& [position, text] : places)
        EXPECT_EQ(rankingPlace(position), QString::fromLatin1(text));

    Member me = member("me", "Я");
    QJsonArray leaders;
    // The counts come out as 1, 9, 8 and so on down to 1: 11 - i would be 10 for the first leader,
    // and the condition turns that into 1. This covers the forms for 1, for 2 to 4 and for 5 to 9.
    for (int i = 1; i <= 10; ++i)
        leaders.append(QJsonObject { { "id", QStringLiteral("u%1").arg(i) }, { "name", QStringLiteral("Лидер %1").arg(i) },
                                     { "sales", 11 - i == 10 ? 1 : 11 - i } });
    server.script(QStringLiteral("GET"), QStringLiteral("/community/leaderboard"), 200,
                  QJsonDocument(QJsonObject { { "month", "2026-12" }, { "leaders", leaders } }).toJson());
    auto hub = rankingTab(*me.account);
    QWidget* tab = hub->tabContent();
    const QStringList shownPlaces = texts(tab, "leaderPlace");
    ASSERT_EQ(shownPlaces.size(), 10);
    EXPECT_EQ(shownPlaces.first(), QStringLiteral("01"));
    EXPECT_EQ(shownPlaces.last(), QStringLiteral("10"));
    // The first leader has one sale and still stands above the one with nine, so the board keeps
    // the order of the reply and does not sort by count.
    EXPECT_EQ(texts(tab, "leaderSales"), (QStringList { "1 продажа", "9 продаж", "8 продаж", "7 продаж", "6 продаж",
                                                        "5 продаж", "4 продажи", "3 продажи", "2 продажи", "1 продажа" }));
    EXPECT_EQ(texts(tab, "leaderName").first(), QStringLiteral("Лидер 1"));
    EXPECT_EQ(tab->findChild<EmptyState*>(QStringLiteral("rankingEmpty")), nullptr);
    EXPECT_EQ(texts(tab, "rankingTitle"), QStringList { "CREATOR OF THE MONTH" });
}

// Nothing is scripted and no sale was sent, so the reply has no leaders. The heading and the
// proofs must remain, because the proofs are how a first sale gets in.
TEST_F(LeaderboardTest, AnEmptyMonthShowsTheHeadingAndTheEmptyStateOnly)
{
    Member me = member("me", "Я");
    auto hub = rankingTab(*me.account);
    QWidget* tab = hub->tabContent();
    EXPECT_EQ(texts(tab, "rankingTitle"), QStringList { "CREATOR OF THE MONTH" });
    auto* empty = tab->findChild<EmptyState*>(QStringLiteral("rankingEmpty"));
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->title(), QStringLiteral("Новый месяц — новые возможности"));
    EXPECT_EQ(empty->message(),
              QStringLiteral("Рейтинг появится после подтверждения первых продаж участников с открытым профилем."));
    EXPECT_EQ(empty->actionButton(), nullptr);
    EXPECT_TRUE(texts(tab, "leaderPlace").isEmpty());
    EXPECT_NE(tab->findChild<VerifiedSalesView*>(), nullptr) << "the proofs stand below the board";
}

// The limit counts what a reader sees as characters, not UTF-16 units, and the cases are chosen
// where the two counts differ.
TEST_F(LeaderboardTest, TenCharactersOfEvidenceAsAReaderCountsThemEnableSending)
{
    Member me = member("me", "Я");
    auto view = salesView(*me.account);
    // One visible character stored as two UTF-16 units.
    const QString emoji = QStringLiteral("🎹");
    // The letter e followed by a combining accent: two code points that read as one character.
    const QString accented = QStringLiteral("e\u0301");
    struct Case {
        QString title;
        QString evidence;
        bool enabled;
    };
    // Eight digits and the emoji are ten units but nine visible characters, so the button stays
    // off; nine digits and the emoji make ten and turn it on. Eight digits, the accented letter
    // and a plain e also make ten. A title of one space is accepted, an empty one is not.
    const Case cases[] = {
        { " ", "0123456789", true },
        { " ", "012345678", false },
        { "Бит", "012345678" + emoji, true },
        { "Бит", "01234567" + emoji, false },
        { "Бит", "01234567" + accented + accented.left(1), true },
        { "", "0123456789", false },
    };
    for (const Case& item : cases) {
        fill(*view, item.title, item.evidence);
        EXPECT_EQ(view->submitButton()->isEnabled(), item.enabled) << item.title.toStdString() << "|"
                                                                   << item.evidence.toStdString();
    }
    // Four units in total, two for each character, but two characters to the eye.
    EXPECT_EQ(VerifiedSalesView::visibleLength(emoji + accented), 2);
    EXPECT_EQ(view->datePicker()->maximumDate(), QDate::currentDate()) << "no day after today";
}

// Sends the same form twice, first to a failure and then to a success, and follows what happens to
// the fields and the error text.
TEST_F(LeaderboardTest, ASaleIsSentInWholeMillisecondsAndClearsTheFormOnlyOnSuccess)
{
    // The seconds become 1700000000987.6 milliseconds, and the fraction is dropped rather than
    // rounded up to 988.
    EXPECT_EQ(VerifiedSalesView::soldAtMilliseconds(1700000000.9876), 1700000000987);
    Member me = member("me", "Я");
    auto view = salesView(*me.account);
    // The view's own first read must have reached the server before a failure is set up for the
    // send.
    QTRY_VERIFY(seen(QStringLiteral("/rewards/sales")).size() == 1u);

    // A failed load's text stays after later successes.
    server.script(QStringLiteral("POST"), QStringLiteral("/rewards/sales"), 500, QByteArray());
    view->setDate(1700000000.9876);
    // The Cyrillic letters in the link must survive the failed send along with the rest of the
    // text.
    fill(*view, QStringLiteral("Ночной бит"), QStringLiteral("https://example.com/чек-123"));
    QTest::mouseClick(view->submitButton(), Qt::LeftButton);
    QTRY_COMPARE(view->error(), QStringLiteral("Сервер недоступен (500)"));
    EXPECT_TRUE(view->statusLine()->isVisibleTo(view.get()));
    EXPECT_EQ(view->titleField()->text(), QStringLiteral("Ночной бит"));
    EXPECT_EQ(view->evidenceField()->toPlainText(), QStringLiteral("https://example.com/чек-123"));
    // Title and evidence were kept, so the same click can be repeated without filling in the form
    // again.
    EXPECT_TRUE(view->submitButton()->isEnabled());

    // Takes the failed attempt out of the log, so that exactly one POST is expected below.
    server.clearRequests();
    QTest::mouseClick(view->submitButton(), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(view->sales().size(), 1u, 10000);
    // The sale can be listed while the view is still busy, so the form is judged after the work
    // has ended.
    QTRY_VERIFY(!view->busy());
    std::vector<QJsonObject> posted;
    // The list is read from the same path, so reads are left out by method.
    for (const QJsonObject& entry : seen(QStringLiteral("/rewards/sales")))
        if (entry.value("method").toString() == QLatin1String("POST"))
            posted.push_back(QJsonDocument::fromJson(entry.value("body").toString().toUtf8()).object());
    ASSERT_EQ(posted.size(), 1u);
    // The value does not fit in 32 bits, so it is read as a 64-bit number; toInt would not give it
    // back.
    EXPECT_EQ(posted[0].value("soldAt").toVariant().toLongLong(), 1700000000987);
    EXPECT_EQ(posted[0].value("title").toString(), QStringLiteral("Ночной бит"));
    EXPECT_TRUE(view->titleField()->text().isEmpty());
    EXPECT_TRUE(view->evidenceField()->toPlainText().isEmpty());
    // The view keeps the exact seconds that were set, including the part below a millisecond that
    // the request dropped.
    EXPECT_DOUBLE_EQ(view->date(), 1700000000.9876) << "the date stays";
    EXPECT_EQ(view->sales()[0].status, QStringLiteral("pending"));
    // The text is still that of the first, refused send: the success after it does not clear the
    // line.
    EXPECT_EQ(view->error(), QStringLiteral("Сервер недоступен (500)"));
}

// Gives the same four statuses to three roles, so a difference in the flags can come from the role
// alone.
TEST_F(LeaderboardTest, OnlyTheOwnerReviewsAndOnlyPendingProofs)
{
    const QStringList statuses = { "pending", "approved", "rejected", "на проверке у бота" };
    struct Case {
        const char* role;
        std::vector<bool> reviewable;
    };
    // Just one of the twelve combinations may be reviewed: the owner with the pending proof.
    for (const Case& item : { Case { "owner", { true, false, false, false } }, Case { "admin", { false, false, false, false } },
                              Case { "user", { false, false, false, false } } }) {
        SCOPED_TRACE(item.role);
        Member who = member(QString::fromLatin1(item.role), QStringLiteral("Кто-то"), QString::fromLatin1(item.role));
        server.script(QStringLiteral("GET"), QStringLiteral("/rewards/sales"), 200, salesReply(statuses));
        auto view = salesView(*who.account);
        QTRY_COMPARE_WITH_TIMEOUT(view->sales().size(), 4u, 10000);
        EXPECT_EQ(reviewable(*view), item.reviewable);
        // The raw status is kept in the model even when it is none of the known ones.
        EXPECT_EQ(view->list()->model()->index(3, 0).data(VerifiedSalesModel::StatusRole).toString(),
                  QStringLiteral("на проверке у бота"));
        // The badges speak the user's language; a status the client does not know shows as sent.
        QStringList badges;
        for (int row = 0; row < 4; ++row)
            badges << view->list()->model()->index(row, 0).data(VerifiedSalesModel::StatusTextRole).toString();
        EXPECT_EQ(badges, (QStringList { "На проверке", "Подтверждена", "Отклонена", "на проверке у бота" }));
    }
}

// Takes one proof through the server as three members: the seller sends it, the admin is refused
// and the owner approves. The order matters, because each step works on the sale the earlier ones
// left.
TEST_F(LeaderboardTest, TheOwnerApprovesADiscoverableMembersProofAndTheMemberRanks)
{
    Member owner = member("owner", "Владелец", QStringLiteral("owner"));
    Member admin = member("admin", "Админ", QStringLiteral("admin"));
    Member seller = member("seller", "Продавец");
    // The board lists members with an open profile, so without this the approved sale would not
    // give the seller a place.
    call(seller, "PATCH", QStringLiteral("/membership"), QJsonObject { { "discoverable", true } });

    {
        // The inner scope closes the seller's window before the next member's view opens.
        auto view = salesView(*seller.account);
        fill(*view, QStringLiteral("Летний бит"), QStringLiteral("https://example.com/чек"));
        QTest::mouseClick(view->submitButton(), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(view->sales().size(), 1u, 10000);
    }

    // An admin's review is refused by the server, with its own words.
    {
        auto view = salesView(*admin.account);
        QTRY_COMPARE_WITH_TIMEOUT(view->sales().size(), 1u, 10000);
        EXPECT_EQ(reviewable(*view), std::vector<bool> { false });
        // Called directly because the admin's row is not reviewable, which the line above checks.
        // This shows that the rule holds on the server too and not just in the view.
        view->review(view->sales()[0], QStringLiteral("approved"));
        QTRY_COMPARE_WITH_TIMEOUT(view->error(), QStringLiteral("Проверять продажи может только владелец"), 10000);
        QTRY_VERIFY(!view->busy());
    }

    auto view = salesView(*owner.account);
    QTRY_COMPARE_WITH_TIMEOUT(view->sales().size(), 1u, 10000);
    // Asserted rather than expected, as the click below means nothing on a row that cannot be
    // reviewed.
    ASSERT_EQ(reviewable(*view), std::vector<bool> { true });
    clickReview(*view, 0, true);
    // Waits for the new status in the list, which changes once the server has taken the review.
    QTRY_COMPARE_WITH_TIMEOUT(view->sales()[0].status, QStringLiteral("approved"), 10000);
    QTRY_VERIFY(!view->busy());
    // An approved proof is settled, so even the owner is not offered a second review.
    EXPECT_EQ(reviewable(*view), std::vector<bool> { false });

    // Opened after the approval, so its first load already counts the sale.
    auto hub = rankingTab(*owner.account);
    ASSERT_EQ(hub->leaders().size(), 1u);
    EXPECT_EQ(hub->leaders()[0].name, QStringLiteral("Продавец"));
    EXPECT_EQ(texts(hub->tabContent(), "leaderSales"), QStringList { "1 продажа" });
    EXPECT_FALSE(saveScreenshot(*hub, QStringLiteral("community-ranking"), QSize(1000, 1100)).isEmpty());
}

// Each card's evidence is wrapped once for the width it is shown at: sizing the list, painting it
// and sizing it again reuse those lines; a new width wraps each card once more; and a reload with
// other evidence shows the new words, never the lines kept for the old.
TEST_F(LeaderboardTest, EachProofIsWrappedOncePerWidthAndShowsItsEvidenceAsItIsNow)
{
    Member me = member("me", "Я");
    // Repeats the word and the row's number twelve times, which gives a text that has to wrap. The
    // number makes it possible to tell in the painted text which card is meant.
    const auto reply = [](const QString& word) {
        QJsonArray sales;
        for (int n = 1; n <= 3; ++n)
            sales.append(QJsonObject { { "id", QStringLiteral("s%1").arg(n) }, { "title", QStringLiteral("Бит %1").arg(n) },
                                       { "evidence", QStringLiteral("%1 %2 ").arg(word).arg(n).repeated(12).trimmed() },
                                       { "status", "approved" }, { "name", "Продюсер" }, { "soldAt", 1700000000000.0 } });
        return QJsonDocument(QJsonObject { { "sales", sales } }).toJson(QJsonDocument::Compact);
    };
    server.script(QStringLiteral("GET"), QStringLiteral("/rewards/sales"), 200, reply(QStringLiteral("квитанция")));
    auto view = salesView(*me.account);
    QTRY_COMPARE_WITH_TIMEOUT(view->sales().size(), 3u, 10000);
    QListView* list = view->list();
    auto* delegate = qobject_cast<VerifiedSaleDelegate*>(list->itemDelegate());
    ASSERT_NE(delegate, nullptr);
    // Runs pending events, forces a new layout and paints, which are the three occasions on which
    // the text could be wrapped again. The lines are joined with spaces so that words can be
    // searched for in one string.
    const auto showAgain = [&] {
        QCoreApplication::processEvents();
        list->doItemsLayout();
        return paintedLines(*list->viewport()).join(u' ');
    };
    const QString shown = showAgain();
    EXPECT_TRUE(shown.contains(QStringLiteral("квитанция 3"))) << shown.toStdString();
    // The counter runs on for the life of the delegate, so later checks compare with this value
    // and not with zero.
    const int settled = delegate->wraps();
    // If the delegate had wrapped nothing yet, the equality below would hold without proving
    // anything.
    ASSERT_GT(settled, 0);
    showAgain();
    EXPECT_EQ(delegate->wraps(), settled) << "laid out and painted again: nothing wrapped again";

    // Narrower than the 800 pixels the view opened with, so lines kept for the old width no longer
    // fit.
    view->resize(560, 900);
    showAgain();
    // There are three cards, and each is wrapped once for the new width even though it is both
    // measured and painted.
    EXPECT_EQ(delegate->wraps(), settled + 3) << "a new width wraps each card once";
    ASSERT_GT(list->visualRect(list->model()->index(0, 0)).height(), 0);

    // The same rows with other evidence, as a reload brings them.
    auto* model = static_cast<VerifiedSalesModel*>(list->model());
    // A copy with the same ids and, at this point, the same width. Lines remembered by id and
    // width alone would bring back the old words, so the text itself has to count.
    std::vector<VerifiedSaleItem> changed = model->sales();
    for (VerifiedSaleItem& item : changed)
        item.evidence = QStringLiteral("чек %1").arg(item.id);
    model->setSales(changed);
    const QString now = showAgain();
    EXPECT_TRUE(now.contains(QStringLiteral("чек s2"))) << now.toStdString();
    EXPECT_FALSE(now.contains(QStringLiteral("квитанция"))) << now.toStdString();
    const int lineHeight = QFontMetrics(DS::font(13)).lineSpacing();
    // The new evidence, such as "чек s1", fits on one line. A card still sized for the old text
    // would keep its earlier height, so this checks that the row is measured again as well as
    // repainted.
    EXPECT_LT(list->visualRect(list->model()->index(0, 0)).height(), 12 * lineHeight) << "the card shrank to its one line";
}

// Uses one long proof with a link that cannot break at a space, and checks that it is painted in
// full, that the buttons can be read and that the text can be copied.
TEST_F(LeaderboardTest, TheOwnerSeesTheWholeEvidenceSelectsItAndReadsTheButtons)
{
    // A true result ends this run here, before anything is set up.
    if (runInEachSystemLocale())
        return;
    Member owner = member("owner", "Владелец", QStringLiteral("owner"));
    const QString evidence = QStringLiteral(
        "Продал эксклюзив артисту Lil Переулок 12 марта, оплата пришла на карту, чек и переписка по ссылке: "
        "https://drive.example.com/folders/1AbCdEfGhIjKlMnOpQrStUvWxYz0123456789-proof-of-sale-march "
        "Трек вышел 20 марта на всех площадках, в описании указан мой ник. Договор подписан обеими сторонами, "
        "скан лежит в той же папке.");
    QJsonArray sales { QJsonObject { { "id", "s1" }, { "title", "Ночной драйв" }, { "evidence", evidence }, { "status", "pending" },
                                     { "name", "Продюсер" }, { "soldAt", 1700000000000.0 } } };
    server.script(QStringLiteral("GET"), QStringLiteral("/rewards/sales"), 200,
                  QJsonDocument(QJsonObject { { "sales", sales } }).toJson(QJsonDocument::Compact), 0, 10);
    auto view = salesView(*owner.account);
    QTRY_COMPARE_WITH_TIMEOUT(view->sales().size(), 1u, 10000);
    QListView* list = view->list();
    // Lets the layout and painting that follow the arrival of the sale take place before the card
    // is read.
    QCoreApplication::processEvents();

    // Every word of the evidence is on the card, however long it is.
    const auto squeezed = [](QString text) { return text.remove(QRegularExpression(QStringLiteral("\\s"))); };
    const QString shown = squeezed(paintedLines(*list->viewport()).join(QString()));
    EXPECT_TRUE(shown.contains(squeezed(evidence))) << shown.toStdString();
    const QRect item = list->visualRect(list->model()->index(0, 0));
    // The text check alone does not prove that the buttons below the evidence are in view, and
    // they are about to be examined in the picture.
    EXPECT_LE(item.bottom(), list->viewport()->height()) << "the card is whole in the list";

    // "Подтвердить" and "Отклонить" read on their buttons' faces (inside the frame, whose grey
    // line would otherwise count as the background).
    const QImage picture = list->viewport()->grab().toImage();
    // Cuts three pixels from each side, which leaves the fill and the label.
    const auto face = [](const QRect& button) { return button.adjusted(3, 3, -3, -3); };
    EXPECT_GE(strongestContrast(picture, face(VerifiedSaleDelegate::approveRect(item))), 4.5);
    EXPECT_GE(strongestContrast(picture, face(VerifiedSaleDelegate::rejectRect(item))), 4.5);

    // A click on the evidence opens it for selecting and copying.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, qobject_cast<VerifiedSaleDelegate*>(list->itemDelegate())->evidenceRect(item, list->model()->index(0, 0)).center());
    QPlainTextEdit* editor = nullptr;
    // The editor is created in answer to the click, so the search is repeated until it is found.
    QTRY_VERIFY_WITH_TIMEOUT((editor = list->findChild<QPlainTextEdit*>(QStringLiteral("evidenceText"))) != nullptr, 5000);
    EXPECT_TRUE(editor->isReadOnly());
    EXPECT_TRUE(editor->textInteractionFlags() & Qt::TextSelectableByMouse);
    editor->selectAll();
    // selectedText() puts a special separator in place of line breaks. The evidence has none, so
    // the two strings can be compared directly.
    EXPECT_EQ(editor->textCursor().selectedText(), evidence);
    EXPECT_FALSE(saveScreenshot(*view, QStringLiteral("community-sale-proof-evidence"), QSize(800, 900)).isEmpty());
}

// Board and proofs stand in the same tab here, and the board must follow a review made below it
// without the tab being opened again.
TEST_F(LeaderboardTest, AnApprovalShowsInTheLeaderboardAtOnce)
{
    Member owner = member("owner", "Владелец", QStringLiteral("owner"));
    Member seller = member("seller", "Продавец");
    call(seller, "PATCH", QStringLiteral("/membership"), QJsonObject { { "discoverable", true } });
    // The leaderboard counts only sales of the current UTC month.
    call(seller, "POST", QStringLiteral("/rewards/sales"),
         QJsonObject { { "title", "Летний бит" }, { "evidence", "https://example.com/чек" },
                       { "soldAt", QDateTime::currentMSecsSinceEpoch() } });

    // The sale is on the server before the hub opens, so the first load brings it as a pending
    // proof.
    auto hub = rankingTab(*owner.account);
    // A pending sale does not count, so the place gained below comes from the approval.
    EXPECT_TRUE(hub->leaders().empty());
    auto* sales = hub->tabContent()->findChild<VerifiedSalesView*>();
    ASSERT_NE(sales, nullptr);
    // The hub being idle does not show that the embedded list has its rows, and the click needs
    // row 0.
    QTRY_COMPARE_WITH_TIMEOUT(sales->sales().size(), 1u, 10000);
    clickReview(*sales, 0, true);
    // The test neither changes the section nor asks for a reload; the approval itself has to lead
    // to the board's new data.
    QTRY_COMPARE_WITH_TIMEOUT(hub->leaders().size(), 1u, 10000);
    EXPECT_EQ(hub->leaders()[0].name, QStringLiteral("Продавец"));
}
