/*
 * Drives the sale-proof routes and the monthly leaderboard over HTTP, from submission through the
 * owner's review to what other members are shown. A test makes its members, posts proofs as them,
 * changes their status as the owner and reads the lists back. The lists come newest first, and the
 * tests lean on that: index 0 is the proof just sent, the last element the oldest. The final test
 * uses a raw connection, so that it can stop between a reply's head and its body.
 */
#include "CommunityTestSupport.h"

#include <QDateTime>

#include <chrono>

using namespace zd::test;
using namespace zd::test::server;

namespace {

long long nowMs() { return QDateTime::currentMSecsSinceEpoch(); }

// The first millisecond of this UTC month.
long long monthStartMs()
{
    const QDate today = QDateTime::currentDateTimeUtc().date();
    return QDateTime(QDate(today.year(), today.month(), 1), QTime(0, 0), Qt::UTC).toMSecsSinceEpoch();
}

// The default evidence is longer than the ten characters the server asks for, so a test that isn't
// about evidence can leave it out.
nlohmann::json sale(const std::string& title, long long soldAt, const std::string& evidence = "https://store.example/receipt")
{
    return { { "title", title }, { "evidence", evidence }, { "soldAt", soldAt } };
}

} // namespace

TEST_F(CommunityServerTest, SaleProofsAreCheckedWhenSubmitted)
{
    const Member me = member("seller", "Продавец");
    struct Case {
        const char* what;
        nlohmann::json body;
        int status;
    };
    // The rows are sent in this order and each accepted one leaves a proof behind. The checks
    // after the loop depend on both: four rows expect 200, and the last of them is the one with
    // soldAt 1000.0.
    const Case cases[] = {
        { "ten characters of evidence", sale("Бит", nowMs() - 1000, "0123456789"), 200 },
        { "ten Cyrillic characters", sale("Бит", nowMs() - 1000, "продажа!!!"), 200 },
        { "a blank title counts as one", sale(" ", nowMs() - 1000), 200 },
        { "nine characters", sale("Бит", nowMs() - 1000, "012345678"), 400 },
        { "no title", sale("", nowMs() - 1000), 400 },
        { "in the future", sale("Бит", nowMs() + 3'600'000), 400 },
        { "a fraction", { { "title", "Бит" }, { "evidence", "0123456789" }, { "soldAt", 1000.5 } }, 400 },
        { "a whole number written as a float", { { "title", "Бит" }, { "evidence", "0123456789" }, { "soldAt", 1000.0 } }, 200 },
        { "no date", { { "title", "Бит" }, { "evidence", "0123456789" } }, 400 },
        { "a date as text", { { "title", "Бит" }, { "evidence", "0123456789" }, { "soldAt", "1000" } }, 400 },
    };
    for (const Case& c : cases)
        EXPECT_EQ(call("POST", "/rewards/sales", me, c.body).status, c.status) << c.what;
    const auto sales = json("GET", "/rewards/sales", me).at("sales");
    // An ASSERT, because indexing below would be invalid on an empty list.
    ASSERT_EQ(sales.size(), 4u);
    EXPECT_EQ(sales[0]["status"], "pending");
    EXPECT_EQ(sales[0]["name"], "Продавец");
    // The proof sent last comes first although its sale date is by far the earliest, so the order
    // is that of submission, not of soldAt.
    EXPECT_EQ(sales[0]["soldAt"], 1000);
}

TEST_F(CommunityServerTest, MembersSeeTheirOwnProofsModeratorsAllAndOnlyTheOwnerReviewsPendingOnes)
{
    const Member seller = member("seller", "Продавец");
    const Member other = member("other", "Другой");
    const Member admin = member("admin", "Админ", "admin");
    const Member owner = member("owner", "Владелец", "owner");
    // The role differs from the real one only by its capital letter. It must give no rights: this
    // member sees an empty list and gets 403 on review.
    const Member fake = member("fake", "Почти", "Owner");
    json("POST", "/rewards/sales", seller, sale("Первый", nowMs() - 1000));
    json("POST", "/rewards/sales", other, sale("Чужой", nowMs() - 1000));

    EXPECT_EQ(json("GET", "/rewards/sales", seller).at("sales").size(), 1u);
    EXPECT_EQ(json("GET", "/rewards/sales", fake).at("sales").size(), 0u);
    EXPECT_EQ(json("GET", "/rewards/sales", admin).at("sales").size(), 2u);
    const auto all = json("GET", "/rewards/sales", owner).at("sales");
    ASSERT_EQ(all.size(), 2u);
    // The seller posted first, so in a newest-first list of two the seller's proof is at index 1.
    const std::string id = all[1]["id"];
    EXPECT_EQ(all[1]["title"], "Первый");

    struct Case {
        const Member* reviewer;
        std::string id;
        std::string status;
        int expected;
    };
    // The order matters, since all rows but the unknown id act on one proof. The refusals come
    // first and must leave it pending, or the approval would not get 200; the rejection after it
    // gets 409 because the proof is already decided.
    const Case cases[] = {
        { &admin, id, "approved", 403 },
        { &fake, id, "approved", 403 },
        { &seller, id, "approved", 403 },
        { &owner, id, "Approved", 400 },
        { &owner, id, "pending", 400 },
        { &owner, "unknown", "approved", 404 },
        { &owner, id, "approved", 200 },
        { &owner, id, "rejected", 409 },
    };
    for (const Case& c : cases) {
        const auto reply = call("POST", "/rewards/sales/review", *c.reviewer, { { "id", c.id }, { "status", c.status } });
        EXPECT_EQ(reply.status, c.expected) << c.reviewer->email << " " << c.status;
        if (c.expected == 403) {
            EXPECT_EQ(errorText(reply), "Проверять продажи может только владелец");
        }
    }
    // Still approved: the refused rejection changed nothing.
    EXPECT_EQ(json("GET", "/rewards/sales", seller)["sales"][0]["status"], "approved");
}

TEST_F(CommunityServerTest, TheLeaderboardCountsApprovedSalesOfThisUtcMonthPerDiscoverableMember)
{
    const Member owner = member("owner", "Владелец", "owner");
    const Member first = member("first", "Первый");
    const Member second = member("second", "Второй");
    const Member hidden = member("hidden", "Скрытый");
    setDiscoverable(first, true);
    setDiscoverable(second, true);
    // A minute ago, but never before the month began. Twenty seconds into the month, a minute ago
    // is still last month, so the month's first millisecond is taken instead; neither value is in
    // the future, which the server would refuse.
    const long long inMonth = std::max(monthStartMs(), nowMs() - 60'000);
    // Posts a proof, takes its id from the top of the member's own list and has the owner set the
    // status. With "pending" the review is skipped, as the server refuses that status with 400.
    const auto approvedSale = [&](const Member& who, long long soldAt, const char* status = "approved") {
        json("POST", "/rewards/sales", who, sale("Бит", soldAt));
        const std::string id = json("GET", "/rewards/sales", who)["sales"][0]["id"];
        if (std::string(status) != "pending")
            json("POST", "/rewards/sales/review", owner, { { "id", id }, { "status", status } });
    };
    approvedSale(first, inMonth);
    approvedSale(second, inMonth);
    approvedSale(second, inMonth);
    approvedSale(second, monthStartMs() - 1);          // last month
    approvedSale(first, inMonth, "rejected");
    approvedSale(first, inMonth, "pending");
    // Three approved sales would put this member above the second's two, so a leaderboard that
    // ignored discoverability would show it at once.
    approvedSale(hidden, inMonth);
    approvedSale(hidden, inMonth);
    approvedSale(hidden, inMonth);

    const auto board = json("GET", "/community/leaderboard", first);
    const QDate today = QDateTime::currentDateTimeUtc().date();
    // The month is padded to two digits, so March ends in "-03".
    EXPECT_EQ(board.at("month"), QStringLiteral("%1-%2").arg(today.year()).arg(today.month(), 2, 10, QLatin1Char('0')).toStdString());
    // The second member's two sales this month count and last month's does not; the first has one,
    // without the rejected and the pending. Parsed JSON is compared, so the order of keys is free
    // but the order of leaders is not.
    EXPECT_EQ(board.at("leaders"), nlohmann::json::parse(R"([{"id":")" + second.id + R"(","name":"Второй","sales":2},)"
                                                         R"({"id":")" + first.id + R"(","name":"Первый","sales":1}])"));
}

// A member may send any number of proofs, and the list of them was made whole in memory for each
// request: 4,992 proofs made a reply of 126 MB, four requests at once 797 MB. The list is now made
// as the client takes it, so a proof reviewed while a client has taken only the start of the list
// shows, further on, as it now stands.
TEST_F(CommunityServerTest, AListOfProofsIsMadeAsTheClientTakesIt)
{
    const Member seller = member("seller", "Продавец");
    const Member owner = member("owner", "Владелец", "owner");
    std::string evidence;
    // The letter takes two bytes in UTF-8, so 4000 of them make 8000 bytes.
    for (int i = 0; i < 4000; ++i)
        evidence += "ж";
    // Four hundred proofs of 8 KB: several megabytes, far more than the connection's buffers take.
    std::string oldest;
    for (int i = 0; i < 400; ++i) {
        json("POST", "/rewards/sales", seller, sale("Бит " + std::to_string(i), nowMs() - 1000, evidence));
        // Read while the list holds a single proof; later it would no longer be at index 0.
        if (i == 0)
            oldest = json("GET", "/rewards/sales", seller)["sales"].at(0).value("id", "");
    }
    ASSERT_FALSE(oldest.empty());

    RawConnection reader(server.port());
    reader.send("GET /rewards/sales HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer " + seller.token + "\r\n\r\n");
    const auto head = reader.readHead(std::chrono::seconds(60));
    ASSERT_TRUE(head);
    EXPECT_EQ(head->status, 200);
    // This has to fall between reading the head and reading the body. The oldest proof stands last
    // in the list, behind megabytes the client has not taken yet.
    json("POST", "/rewards/sales/review", owner, { { "id", oldest }, { "status", "approved" } });

    const auto list = reader.readBody(*head, std::chrono::seconds(60));
    ASSERT_TRUE(list) << "the list did not come whole";
    // With exceptions off, a cut reply parses to a discarded value, which the next check reports
    // as a failure instead of a throw.
    const nlohmann::json sales = nlohmann::json::parse(*list, nullptr, false);
    ASSERT_TRUE(sales.is_object()) << "the list came cut short";
    ASSERT_EQ(sales["sales"].size(), 400u);
    EXPECT_EQ(sales["sales"].front().value("title", ""), "Бит 399") << "newest first";
    EXPECT_EQ(sales["sales"].back().value("id", ""), oldest);
    EXPECT_EQ(sales["sales"].back().value("status", ""), "approved");
}
