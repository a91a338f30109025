/*
 * Tests the administration endpoints over HTTP: who may call them, how the owner changes another
 * account's role and block, and how accounts are listed, searched and paged. Each test starts its
 * own server and fills it with the same five accounts, whose roles and block are set through test
 * helpers and not through the endpoints under test. Requests then differ by the token they carry,
 * and the checks compare status codes, error texts and what a later request reads back.
 */
#include "ServerTestSupport.h"

#include <gtest/gtest.h>

#include <set>

using namespace zd::test;
using namespace zd::test::server;

namespace {

// An owner, an admin, a user and a blocked admin, each signed in, and one plain account to act on.
struct Staff {
    // Each session keeps the token and user data from registration, before the roles were changed.
    // The user object in it therefore doesn't show the later role; the server has to be asked for
    // that.
    Session owner;
    Session admin;
    Session user;
    Session blocked;
    Session target;
    std::string targetId;

    // Registers everyone first and changes roles afterwards, since a role can only be given to an
    // account that exists. The last account is made an admin and then blocked, so a refusal comes
    // from the block and not from a lacking role.
    explicit Staff(TestServer& server)
    {
        owner = registerAccount(server, "owner@example.com");
        admin = registerAccount(server, "admin@example.com");
        user = registerAccount(server, "user@example.com");
        blocked = registerAccount(server, "blocked@example.com");
        target = registerAccount(server, "target@example.com");
        targetId = target.user.at("id").get<std::string>();
        setRole(server, "owner@example.com", "owner");
        setRole(server, "admin@example.com", "admin");
        setRole(server, "blocked@example.com", "admin");
        setBlocked(server, "blocked@example.com", true);
    }
};

// Throws if the reply has no user list, which fails the test on an unexpected error reply.
nlohmann::json usersOf(const TestServer::Reply& reply) { return parsed(reply).at("users"); }

// Sorted, so the search cases compare the set of names found and don't depend on the server's
// order.
std::vector<std::string> names(const TestServer::Reply& reply)
{
    std::vector<std::string> out;
    for (const auto& user : usersOf(reply))
        out.push_back(user.at("name").get<std::string>());
    std::sort(out.begin(), out.end());
    return out;
}

// Puts the query in as it stands; callers have to percent-encode it themselves.
std::string usersPath(const std::string& query) { return "/admin/users?" + query; }

} // namespace

TEST(ServerAdmin, EveryEndpointChecksTheCallersRoleAsStoredNow)
{
    TestServer server;
    const Staff staff(server);
    const std::string workspace = "/admin/users/" + staff.targetId + "/workspace";
    const std::string account = "/admin/users/" + staff.targetId;
    // Equals the state the target already has, so the owner's successful request changes nothing
    // and the order of the cases doesn't matter.
    const nlohmann::json unchanged { { "role", "user" }, { "blocked", false } };

    // The three numbers are the statuses expected from the account list, the workspace and the
    // access change, in that order.
    struct Case {
        const char* caller;
        std::string token;
        int list;
        int workspace;
        int patch;
    };
    // 401 means the token belongs to no session, 403 that the caller is known but not allowed. An
    // admin may look at both lists and workspaces yet not change access. The blocked admin gets
    // 403 since the helper's block leaves the session in place, unlike a block through the
    // endpoint, which ends it.
    const Case cases[] = {
        { "none", "", 401, 401, 401 },
        { "user", staff.user.token, 403, 403, 403 },
        { "admin", staff.admin.token, 200, 200, 403 },
        { "owner", staff.owner.token, 200, 200, 200 },
        { "blocked admin", staff.blocked.token, 403, 403, 403 },
        { "unknown token", std::string(64, 'a'), 401, 401, 401 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.caller);
        EXPECT_EQ(get(server, usersPath("q=&inactive=0&offset=0"), c.token).status, c.list);
        EXPECT_EQ(get(server, workspace, c.token).status, c.workspace);
        EXPECT_EQ(send(server, "PATCH", account, unchanged, c.token).status, c.patch);
    }

    // The role is read at each request: a demoted admin is refused at once with the same token.
    setRole(server, "admin@example.com", "Admin");
    // The stored role now differs from "admin" only in its capital letter and no longer counts, so
    // roles are compared exactly.
    const auto demoted = get(server, usersPath("q=&inactive=0&offset=0"), staff.admin.token);
    EXPECT_EQ(demoted.status, 403);
    EXPECT_EQ(errorText(demoted), "Доступно только владельцу и администраторам");
    EXPECT_EQ(errorText(send(server, "PATCH", account, unchanged, staff.admin.token)), "Менять доступ может только владелец");
}

TEST(ServerAdmin, AccessChangesAreCheckedAndWhole)
{
    TestServer server;
    const Staff staff(server);
    const std::string target = "/admin/users/" + staff.targetId;
    const std::string ownerPath = "/admin/users/" + staff.owner.user.at("id").get<std::string>();
    // The role is set by the helper because the endpoint would refuse to grant it; the account
    // serves further down to show that a block can keep such a role.
    setRole(server, "user@example.com", "editor");
    const std::string editorPath = "/admin/users/" + staff.user.user.at("id").get<std::string>();

    struct Case {
        const char* what;
        std::string path;
        nlohmann::json body;
        int status;
        std::string error;
    };
    // Each row is sent with the owner's token, so the refusals come from the content and not from
    // the caller. Owner access is closed in both directions: it can be neither taken away nor
    // granted here. Both fields must be present with the right type, so the text "false" is no
    // boolean. The unknown id comes with a valid body, which leaves the id as the sole reason for
    // 404.
    const Case cases[] = {
        { "an owner's access", ownerPath, { { "role", "user" }, { "blocked", true } }, 403, "Доступ владельца изменить нельзя" },
        { "granting owner", target, { { "role", "owner" }, { "blocked", false } }, 403, "Доступ владельца изменить нельзя" },
        { "role missing", target, { { "blocked", false } }, 400, "Укажите роль и блокировку" },
        { "blocked missing", target, { { "role", "admin" } }, 400, "Укажите роль и блокировку" },
        { "blocked as text", target, { { "role", "admin" }, { "blocked", "false" } }, 400, "Укажите роль и блокировку" },
        { "role as number", target, { { "role", 1 }, { "blocked", false } }, 400, "Укажите роль и блокировку" },
        { "a role no console grants", target, { { "role", "moderator" }, { "blocked", false } }, 400, "Недопустимая роль" },
        { "letter case of a role", target, { { "role", "Admin" }, { "blocked", false } }, 400, "Недопустимая роль" },
        { "unknown id", "/admin/users/0123", { { "role", "admin" }, { "blocked", false } }, 404, "Пользователь не найден" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto reply = send(server, "PATCH", c.path, c.body, staff.owner.token);
        EXPECT_EQ(reply.status, c.status);
        // The text is checked next to the status because several different faults share 400 or
        // 403.
        EXPECT_EQ(errorText(reply), c.error);
    }
    EXPECT_EQ(parsed(get(server, "/me", staff.target.token)).at("user").at("role"), "user") << "nothing was changed";

    // Blocking keeps a role the console would not grant; granting admin leaves the block as sent.
    EXPECT_EQ(send(server, "PATCH", editorPath, { { "role", "editor" }, { "blocked", true } }, staff.owner.token).status, 200);
    const auto granted = send(server, "PATCH", target, { { "role", "admin" }, { "blocked", false } }, staff.owner.token);
    ASSERT_EQ(granted.status, 200);
    EXPECT_EQ(parsed(granted), nlohmann::json({ { "ok", true } }));
    // Read with the target's own token from registration, which goes on working: a change of role
    // without a block doesn't end the session.
    const auto me = parsed(get(server, "/me", staff.target.token)).at("user");
    EXPECT_EQ(me.at("role"), "admin");
    EXPECT_EQ(me.at("blocked"), false);
}

TEST(ServerAdmin, BlockingEndsEverySessionOfTheTargetAtOnce)
{
    TestServer server;
    const Staff staff(server);
    // A second sign-in gives the same account two live sessions. With one alone, the test couldn't
    // tell ending a session from ending them all.
    const Session second = login(server, "target@example.com");
    // Shows that the session works beforehand, otherwise the 401 below would prove nothing.
    ASSERT_EQ(get(server, "/me", second.token).status, 200);

    ASSERT_EQ(send(server, "PATCH", "/admin/users/" + staff.targetId, { { "role", "user" }, { "blocked", true } },
                   staff.owner.token)
                  .status,
              200);
    // 401 and not 403: the sessions themselves are gone, so the tokens are as good as unknown.
    for (const std::string& token : { staff.target.token, second.token })
        EXPECT_EQ(get(server, "/me", token).status, 401);
    // The target can't ask for itself any more, so an admin looks up its state. The role sent
    // along with the block was stored too.
    const auto detail = parsed(get(server, "/admin/users/" + staff.targetId + "/workspace", staff.admin.token));
    EXPECT_EQ(detail.at("user").at("blocked"), true);
    EXPECT_EQ(detail.at("user").at("role"), "user");
    EXPECT_EQ(send(server, "POST", "/auth/login", { { "email", "target@example.com" }, { "password", password } }).status, 403)
        << "a blocked account cannot sign in again";
}

TEST(ServerAdmin, WorkspaceOfAnAccountAsStored)
{
    TestServer server;
    const Staff staff(server);
    const std::string path = "/admin/users/" + staff.targetId + "/workspace";

    // An account that never saved anything still has a workspace: version 0 with empty lists, not
    // a 404.
    const auto empty = get(server, path, staff.admin.token);
    ASSERT_EQ(empty.status, 200);
    EXPECT_EQ(parsed(empty).at("version"), 0);
    EXPECT_EQ(parsed(empty).at("data").at("contacts"), nlohmann::json::array());
    EXPECT_EQ(parsed(empty).at("data").at("tasks"), nlohmann::json::array());
    EXPECT_EQ(parsed(empty).at("user").at("email"), "target@example.com");

    const nlohmann::json data { { "contacts", { { { "id", "L1" }, { "name", "Маша" } } } }, { "tasks", nlohmann::json::array() } };
    // The version sent is the one the client last saw. The save matches the stored 0, and the
    // workspace then stands at 1.
    ASSERT_EQ(send(server, "PUT", "/workspace", { { "version", 0 }, { "data", data } }, staff.target.token).status, 200);
    const auto stored = parsed(get(server, path, staff.owner.token));
    EXPECT_EQ(stored.at("version"), 1);
    EXPECT_EQ(stored.at("data"), data);
    // The count comes from the stored workspace, which holds one contact.
    EXPECT_EQ(stored.at("user").at("leadCount"), 1);

    // An id is one path segment: an encoded slash cannot reach another account's path.
    for (const std::string& other : { std::string("/admin/users/nobody/workspace"),
                                      "/admin/users/" + staff.targetId + "%2Fworkspace/workspace",
                                      std::string("/admin/users//workspace") }) {
        // The three paths have an unknown id, an id with an encoded slash and an empty id. If the
        // slash were decoded before the path is split, the second would begin like the target's
        // real workspace path.
        SCOPED_TRACE(other);
        EXPECT_EQ(get(server, other, staff.admin.token).status, 404);
    }
}

TEST(ServerAdmin, SearchMatchesNameOrEmailLiterallyIgnoringCase)
{
    TestServer server;
    const Staff staff(server);
    // The accounts come in pairs that only a literal search tells apart: "50% off" beside "500
    // off", and "a_b" beside "axb".
    createAccounts(server, { { "sale@example.com", "50% off" },
                             { "five@example.com", "500 off" },
                             { "ab@example.com", "a_b" },
                             { "axb@example.com", "axb" },
                             { "masha@example.com", "маша" },
                             { "MariaK@example.com", "Мария" } });

    struct Case {
        const char* q;   // as the console encodes it
        std::vector<std::string> names;
    };
    const Case cases[] = {
        { "50%25", { "50% off" } },
        { "a_b", { "a_b" } },
        { "%D0%9C%D0%90%D0%A8%D0%90", { "маша" } },      // "МАША"
        { "MARIAK", { "Мария" } },                      // by e-mail
        { "%20off", { "50% off", "500 off" } },
        { "nobody-at-all", {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.q);
        const auto reply = get(server, usersPath(std::string("q=") + c.q + "&inactive=0&offset=0"), staff.admin.token);
        ASSERT_EQ(reply.status, 200);
        EXPECT_EQ(names(reply), c.names);
    }
}

TEST(ServerAdmin, AccountsComeInStablePagesOfFifty)
{
    TestServer server;
    const Staff staff(server);
    std::vector<std::pair<std::string, std::string>> accounts;
    // 120 accounts make two full pages and a rest of 20, so the last page is shorter than the
    // limit.
    for (int i = 0; i < 120; ++i)
        accounts.emplace_back("page" + std::to_string(i) + "@example.com", "page " + std::to_string(i));
    const auto created = createAccounts(server, accounts);

    std::set<std::string> seen;
    // Kept as JSON values because the last one is null, which an integer couldn't express.
    std::vector<nlohmann::json> offsets;
    std::vector<std::size_t> sizes;
    long long offset = 0;
    // Follows nextOffset as a client would: 0, then 50, then 100. The limit of three rounds keeps
    // the test finite if the server never answers null. The query "page" leaves out the five staff
    // accounts.
    for (int page = 0; page < 3; ++page) {
        const auto reply = get(server, usersPath("q=page&inactive=0&offset=" + std::to_string(offset)), staff.owner.token);
        ASSERT_EQ(reply.status, 200);
        sizes.push_back(usersOf(reply).size());
        for (const auto& user : usersOf(reply))
            seen.insert(user.at("id").get<std::string>());
        offsets.push_back(parsed(reply).at("nextOffset"));
        if (offsets.back().is_null())
            break;
        offset = offsets.back().get<long long>();
    }
    EXPECT_EQ(sizes, (std::vector<std::size_t> { 50, 50, 20 }));
    EXPECT_EQ(offsets, (std::vector<nlohmann::json> { 50, 100, nullptr }));
    // The sizes add up to 120, so an account listed twice would leave the set of ids one short of
    // those created.
    EXPECT_EQ(seen, std::set<std::string>(created.begin(), created.end())) << "no account twice, none left out";
}

TEST(ServerAdmin, InactiveKeepsAccountsIdleForMoreThanThirtyDays)
{
    TestServer server;
    const Staff staff(server);
    createAccounts(server, { { "idle@example.com", "idle" } });
    const std::string inactiveOnly = usersPath("q=&inactive=1&offset=0");
    // Nobody is inactive right after registration; the list must be empty before the clock moves.
    EXPECT_EQ(names(get(server, inactiveOnly, staff.owner.token)), std::vector<std::string> {});

    // 31 days are 2,678,400,000 milliseconds, more than a 32-bit int can hold, hence the LL on the
    // first factor.
    advanceClock(server, 31LL * 24 * 60 * 60 * 1000);
    // This request comes after the clock has moved, so it counts as activity of the owner, who
    // must then be missing from the very list it asks for.
    const auto reply = get(server, inactiveOnly, staff.owner.token);
    ASSERT_EQ(reply.status, 200);
    const std::vector<std::string> idle = names(reply);
    // Looks for one name and not an exact list, because the other staff accounts have been silent
    // just as long.
    EXPECT_NE(std::find(idle.begin(), idle.end(), "idle"), idle.end());
    for (const auto& user : usersOf(reply)) {
        EXPECT_EQ(user.at("inactive"), true);
        EXPECT_NE(user.at("email"), "owner@example.com") << "the caller has just been active";
    }
    // Six are the five staff accounts and the idle one.
    EXPECT_EQ(usersOf(get(server, usersPath("q=&inactive=0&offset=0"), staff.owner.token)).size(), 6u)
        << "without the flag everyone is listed";
}

TEST(ServerAdmin, MalformedQueryValuesAreRefused)
{
    TestServer server;
    const Staff staff(server);
    struct Case {
        const char* query;
        const char* error;
    };
    // The offset has to be plain digits: a minus sign, a letter and an encoded plus sign (%2B5 is
    // "+5") are refused. The row of twenty nines exceeds 64 bits and must be refused too, not
    // wrapped round. An empty offset is an error, although leaving the member out is not.
    const Case cases[] = {
        { "q=&inactive=0&offset=-1", "Неверное значение offset" },
        { "q=&inactive=0&offset=x", "Неверное значение offset" },
        { "q=&inactive=0&offset=", "Неверное значение offset" },
        { "q=&inactive=0&offset=%2B5", "Неверное значение offset" },
        { "q=&inactive=0&offset=99999999999999999999", "Неверное значение offset" },
        { "q=&inactive=yes&offset=0", "Неверное значение inactive" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        const auto reply = get(server, usersPath(c.query), staff.admin.token);
        EXPECT_EQ(reply.status, 400);
        EXPECT_EQ(errorText(reply), c.error);
    }
    // Offset 1000 lies far beyond the five accounts. That is a valid question with an empty
    // answer, and the null nextOffset tells a client to stop.
    const auto beyond = get(server, usersPath("offset=1000"), staff.admin.token);
    ASSERT_EQ(beyond.status, 200) << "absent members read as empty, off and the first page";
    EXPECT_EQ(usersOf(beyond), nlohmann::json::array());
    EXPECT_TRUE(parsed(beyond).at("nextOffset").is_null());
}
