/*
 * Checks the admin helpers on plain values, with no server or store: request paths, decoding of
 * the user list, role labels, the body of an access change, and the search and ordering used in
 * the account detail. Most checks are tables of input and expected result, so a new rule usually
 * means a new row. Role names are compared exactly throughout, while the lead search ignores case.
 */
#include "services/Admin/AccountDetail.h"
#include "services/Admin/AdminPaths.h"
#include "services/Admin/AdminReplies.h"
#include "services/Cloud/CloudAccount.h"

#include <gtest/gtest.h>

using namespace zd;

namespace {

// The extra text is pasted in just before the closing brace, so it has to start with its own
// comma, as in ,"leadCount":7. Nothing is escaped, so the id must not contain quotes or
// backslashes.
QByteArray userJson(const char* id, const char* extra = "")
{
    return QByteArray(R"({"id":")") + id
        + R"(","email":"e@x","name":"N","role":"user","profile":{},"blocked":false,"inactive":false,)"
          R"("createdAt":1,"lastActive":2)" + extra + "}";
}

// Sets just the id and the two fields an access change depends on; the rest keep their defaults.
CloudUser userWith(const char* role, bool blocked)
{
    CloudUser user;
    user.id = QStringLiteral("u");
    user.role = QString::fromLatin1(role);
    user.blocked = blocked;
    return user;
}

} // namespace

TEST(AdminPaths, SearchTextIsEncodedAsOneQueryValue)
{
    struct Case {
        QString search;
        bool inactive;
        qint64 offset;
        const char* path;
    };
    // Pins both sides of the encoding. Space, &, +, ?, #, = and % are escaped, while @ / : ; , and
    // the other marks in the fifth row stay as they are. A plus must become %2B because many
    // servers read a bare one as a space. The text is not trimmed, so " x " gives %20x%20, and
    // Cyrillic goes out as UTF-8, two escapes a letter.
    const Case cases[] = {
        { {}, false, 0, "/admin/users?q=&inactive=0&offset=0" },
        { QStringLiteral("a b&c"), true, 0, "/admin/users?q=a%20b%26c&inactive=1&offset=0" },
        { QStringLiteral(" x "), false, 50, "/admin/users?q=%20x%20&inactive=0&offset=50" },
        { QStringLiteral("a+b?c#d=e%"), false, 0, "/admin/users?q=a%2Bb%3Fc%23d%3De%25&inactive=0&offset=0" },
        { QStringLiteral("me@x.ru/:;,!$'()*~"), false, 0, "/admin/users?q=me@x.ru/:;,!$'()*~&inactive=0&offset=0" },
        { QStringLiteral("Маша"), false, 0, "/admin/users?q=%D0%9C%D0%B0%D1%88%D0%B0&inactive=0&offset=0" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(AdminPaths::users(c.search, c.inactive, c.offset), QString::fromUtf8(c.path)) << c.search.toStdString();
}

TEST(AdminPaths, AnAccountIdIsOnePathSegment)
{
    EXPECT_EQ(AdminPaths::workspace(QStringLiteral("ab12")), QStringLiteral("/admin/users/ab12/workspace"));
    EXPECT_EQ(AdminPaths::workspace(QStringLiteral("x/y?z#w")), QStringLiteral("/admin/users/x%2Fy%3Fz%23w/workspace"));
    // With bare slashes the path could be resolved to /admin/users/b, a different account. Once
    // they are %2F the dots are ordinary characters and need no escaping.
    EXPECT_EQ(AdminPaths::account(QStringLiteral("a/../b")), QStringLiteral("/admin/users/a%2F..%2Fb"));
}

TEST(AdminUsersReply, DecodesPagesAndRefusesBrokenOnesWhole)
{
    // The first user has no leadCount and the page has an unknown key, and neither may stop the
    // decoding.
    const auto page = CloudAccount::decode<AdminUsersReply>(
        QByteArray("{\"users\":[") + userJson("a") + "," + userJson("b", R"(,"leadCount":7)") + R"(],"nextOffset":50,"extra":1})");
    ASSERT_EQ(page.users.size(), 2u);
    EXPECT_EQ(page.users[1].leadCount, 7);
    EXPECT_EQ(page.nextOffset, 50);

    // A missing nextOffset and a null one mean the same: there is no further page.
    for (const QByteArray& last : { QByteArray(R"({"users":[]})"), QByteArray(R"({"users":[],"nextOffset":null})") })
        EXPECT_EQ(CloudAccount::decode<AdminUsersReply>(last).nextOffset, std::nullopt) << last.toStdString();

    // One case for each way to break a page: no users, users of the wrong type, a user lacking
    // required fields, an offset sent as text, an array at the top, and no JSON at all. A single
    // bad user throws for the page, so a caller never gets a shortened list.
    for (const QByteArray& broken : {
             QByteArray(R"({"nextOffset":50})"),
             QByteArray(R"({"users":{}})"),
             QByteArray(R"({"users":[{"id":"a"}]})"),
             QByteArray(R"({"users":[],"nextOffset":"50"})"),
             QByteArray(R"([])"),
             QByteArray("not json"),
         })
        EXPECT_THROW(CloudAccount::decode<AdminUsersReply>(broken), DecodingError) << broken.toStdString();
}

TEST(AdminRoles, LabelsCompareExactly)
{
    EXPECT_EQ(roleLabel(QStringLiteral("owner")), QStringLiteral("Владелец"));
    EXPECT_EQ(roleLabel(QStringLiteral("admin")), QStringLiteral("Администратор"));
    // Any other role falls back to the ordinary user's label, including a different letter case or
    // a trailing space.
    for (const char* other : { "Admin", "user", "", "owner " })
        EXPECT_EQ(roleLabel(QString::fromLatin1(other)), QStringLiteral("Пользователь")) << other;
}

// The body follows the account as the server has it when the change is sent.
TEST(AdminAccess, BodyComesFromTheCurrentAccountAndNothingIsSentForADoneChange)
{
    struct Case {
        AccessAction action;
        const char* role;
        bool blocked;
        // No value means that no request is to be sent.
        std::optional<const char*> body;
    };
    // A body carries both fields, so the one the action leaves alone has to come from the account:
    // blocking an "editor" sends that same role back with blocked set to true. "Admin" is not
    // "admin", so granting still sends a body. An owner gets no body for either action tried here.
    const Case cases[] = {
        { AccessAction::grantAdmin, "user", false, R"({"blocked":false,"role":"admin"})" },
        { AccessAction::grantAdmin, "user", true, R"({"blocked":true,"role":"admin"})" },
        { AccessAction::grantAdmin, "Admin", false, R"({"blocked":false,"role":"admin"})" },
        { AccessAction::grantAdmin, "admin", false, std::nullopt },
        { AccessAction::revokeAdmin, "admin", true, R"({"blocked":true,"role":"user"})" },
        { AccessAction::revokeAdmin, "user", false, std::nullopt },
        { AccessAction::block, "admin", false, R"({"blocked":true,"role":"admin"})" },
        { AccessAction::block, "editor", false, R"({"blocked":true,"role":"editor"})" },
        { AccessAction::block, "user", true, std::nullopt },
        { AccessAction::unblock, "user", true, R"({"blocked":false,"role":"user"})" },
        { AccessAction::unblock, "user", false, std::nullopt },
        { AccessAction::block, "owner", false, std::nullopt },
        { AccessAction::grantAdmin, "owner", false, std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.role) + (c.blocked ? " blocked" : "") + " action " + std::to_string(int(c.action)));
        const auto body = accessBodyFor(c.action, userWith(c.role, c.blocked));
        // Has to stop the case on a mismatch, because *c.body is read below whenever a body was
        // returned. The bodies are compared as text, so the key order counts as well.
        ASSERT_EQ(body.has_value(), c.body.has_value());
        if (body) {
            EXPECT_EQ(body->toStdString(), *c.body);
        }
    }
    // The offered action is the opposite of the current state. "ADMIN" does not count as an admin,
    // so it is offered the grant.
    EXPECT_EQ(roleAction(userWith("admin", false)), AccessAction::revokeAdmin);
    EXPECT_EQ(roleAction(userWith("ADMIN", false)), AccessAction::grantAdmin);
    EXPECT_EQ(blockAction(userWith("user", true)), AccessAction::unblock);
}

TEST(AdminDetail, LeadSearchByNameThenEmailIgnoringCaseAsTyped)
{
    std::vector<CloudLead> leads(4);
    const char* data[][2] = { { "Маша Ким", "masha@mail.ru" }, { "Beat Lab", "lab@beats.io" },
                              { "Oleg", "OLEG.Music@Gmail.com" }, { "Anna  Lee", "anna@x.io" } };
    for (std::size_t i = 0; i < leads.size(); ++i) {
        // Ids equal the row numbers, so looking up "2" must give leads[2].
        leads[i].id = QString::number(i);
        leads[i].name = QString::fromUtf8(data[i][0]);
        leads[i].email = QString::fromUtf8(data[i][1]);
    }
    struct Case {
        const char* search;
        std::vector<int> rows;
    };
    // The results are row numbers in list order. One space finds rows 0, 1 and 3, whose names
    // contain one; Oleg has none in either field. Two spaces match only "Anna  Lee", so the search
    // text is neither trimmed nor collapsed. "МАША" finding "Маша" needs case folding beyond
    // ASCII.
    const Case cases[] = {
        { "", { 0, 1, 2, 3 } },
        { " ", { 0, 1, 3 } },          // spaces are a search of their own
        { "  ", { 3 } },
        { "МАША", { 0 } },
        { "gmail", { 2 } },            // by e-mail when the name does not match
        { "la", { 1 } },
        { "LEE", { 3 } },
        { "zzz", {} },
    };
    for (const Case& c : cases)
        EXPECT_EQ(filterLeads(leads, QString::fromUtf8(c.search)), c.rows) << c.search;

    // The result points into the vector that was passed in, so it is valid only while that vector
    // lives and is not resized.
    EXPECT_EQ(findLead(leads, QStringLiteral("2")), &leads[2]);
    EXPECT_EQ(findLead(leads, QStringLiteral("9")), nullptr);
    EXPECT_EQ(findLead(leads, std::nullopt), nullptr);
}

TEST(AdminDetail, CommentsNewestFirstAndProfileKeysInCodePointOrder)
{
    std::vector<CloudComment> comments(4);
    // Comments 1 and 3 share the time 30, so the sort has to be stable: 1 stays ahead of 3, then
    // come 2 and 0.
    const double times[] = { 10, 30, 20, 30 };
    for (std::size_t i = 0; i < comments.size(); ++i) {
        comments[i].id = QString::number(i);
        comments[i].createdAt = times[i];
    }
    std::vector<QString> order;
    for (const CloudComment& comment : newestFirst(comments))
        order.push_back(comment.id);
    EXPECT_EQ(order, (std::vector<QString> { "1", "3", "2", "0" })) << "equal times keep their order";

    // QMap orders QString keys by UTF-16 units, where a character beyond U+FFFF starts with a
    // surrogate and so sorts before characters from U+E000 up. The two escaped keys, three and
    // four UTF-8 bytes long, expose this: map order puts the four-byte key first of the two, code
    // point order puts it last.
    const QMap<QString, QString> profile { { "studio", "Night Lab" }, { "bio", "Trap" }, { "Zeta", "z" },
                                           { "ipi", "" }, { QString::fromUtf8("\xF0\x9F\x8E\xB5"), "note" },
                                           { QString::fromUtf8("\xEF\xBC\xA1"), "wide" } };
    std::vector<QString> keys;
    for (const auto& [key, value] : profileEntries(profile))
        keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<QString> { "Zeta", "bio", "studio", QString::fromUtf8("\xEF\xBC\xA1"),
                                            QString::fromUtf8("\xF0\x9F\x8E\xB5") }))
        << "upper case first, empty values skipped, a character beyond U+FFFF last";
}
