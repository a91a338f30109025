/*
 * Checks two comparison rules: text search that ignores case and knows no wildcards, and role
 * checks that ignore nothing. The search rule is tried first by calling containsIgnoringCase on a
 * table of pairs, then through text_contains, the SQL function that addTextMatchFunction
 * registers. No server is started; the SQL part runs on an in-memory database.
 */
#include "ServerContext.h"
#include "TextMatch.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <gtest/gtest.h>

using namespace zd::server;

TEST(ServerTextMatch, IgnoresCaseForCyrillicAsForLatinAndNothingElse)
{
    struct Case {
        const char* text;
        const char* query;
        bool found;
    };
    const Case cases[] = {
        { "Beatmaker Pro", "MAKER", true },
        { "Бит Мейкер", "мейк", true },
        { "ЁЖИК в тумане", "ёжик", true },
        { "Straße", "STRASSE", true },       // full folding, not letter by letter
        { "ΣΟΦΙΑ", "σοφια", true },
        { "100%_real", "%_", true },         // the LIKE wildcards are plain characters
        { "100 real", "%", false },
        { "abc", "a_c", false },
        { "Иван", "ивана", false },
        { "Ivan", "Иван", false },           // no transliteration: only case is ignored
        { "anyone", "", true },
        { "", "x", false },
        { "caf\xC3\xA9", "CAF\xC3\x89", true },
        { "bad\xFF" "byte", "BYTE", true },  // bytes that are not UTF-8 do not end the comparison
    };
    for (const Case& c : cases)
        EXPECT_EQ(containsIgnoringCase(c.text, c.query), c.found) << c.text << " / " << c.query;
}

TEST(ServerTextMatch, SqlStatementsFilterWithTheSameRule)
{
    SQLite::Database db(":memory:", SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    // SQLite registers functions per connection, so this must come before a statement that names
    // text_contains is prepared.
    addTextMatchFunction(db);
    db.exec("CREATE TABLE people (name TEXT)");
    db.exec("INSERT INTO people VALUES ('Алиса'), ('АЛЕКСЕЙ'), ('Alex_1'), ('alex%'), (NULL)");
    SQLite::Statement query(db, "SELECT name FROM people WHERE text_contains(name, ?) ORDER BY name");
    const auto names = [&](const char* value) {
        // A statement that has been stepped must be reset before its parameter can be bound again.
        query.reset();
        query.bind(1, value);
        std::vector<std::string> out;
        while (query.executeStep())
            out.push_back(query.getColumn(0).getString());
        return out;
    };
    // The default order compares bytes, so the capital Л (D0 9B) puts АЛЕКСЕЙ before Алиса, whose
    // л is D0 BB. The NULL row matches nothing.
    EXPECT_EQ(names("ал"), (std::vector<std::string> { "АЛЕКСЕЙ", "Алиса" }));
    EXPECT_EQ(names("ALEX_"), (std::vector<std::string> { "Alex_1" }));
    EXPECT_EQ(names("%"), (std::vector<std::string> { "alex%" }));
}

TEST(ServerTextMatch, RolesCompareExactly)
{
    const auto withRole = [](const char* role) {
        Account account;
        account.role = role;
        return account;
    };
    EXPECT_TRUE(ServerContext::hasRole(withRole("owner"), { "owner", "admin" }));
    EXPECT_TRUE(ServerContext::hasRole(withRole("admin"), { "owner", "admin" }));
    EXPECT_FALSE(ServerContext::hasRole(withRole("admin"), { "owner" }));
    // Unlike the search, neither another case nor a trailing space is forgiven.
    for (const char* role : { "Admin", "OWNER", "admin ", "", "user" })
        EXPECT_FALSE(ServerContext::hasRole(withRole(role), { "owner", "admin" })) << role;
}
