#include "Http.h"
#include "HttpError.h"
#include "Routes.h"
#include "Texts.h"
#include "Workspaces.h"

#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

namespace zd::server {

namespace {

// A workspace document can hold a whole CRM; JSON calls elsewhere stay far smaller.
constexpr std::size_t maxWorkspaceBytes = 48 * 1024 * 1024;

// What an account without a stored copy sees: empty lists, in the form a fresh capture has.
constexpr const char* emptyWorkspace = R"({"contacts":[],"credits":[],"schemaVersion":2,"tasks":[]})";

// The document is kept as received (member order included); only the shape every client needs
// to decode it is checked, so one device cannot store a copy that no device can read. The
// document is read in place: a stale upload is refused without copying it.
const nlohmann::ordered_json& validatedDocument(const nlohmann::ordered_json& body)
{
    const auto data = body.find("data");
    if (data == body.end() || !data->is_object())
        throw HttpError(400, texts::workspaceInvalid);
    const auto isList = [&](const char* key, bool required) {
        const auto member = data->find(key);
        if (member == data->end())
            return !required;
        return member->is_array();
    };
    if (!isList("contacts", true) || !isList("tasks", true) || !isList("credits", false))
        throw HttpError(400, texts::workspaceInvalid);
    return *data;
}

long long versionOf(const nlohmann::ordered_json& body)
{
    const auto version = body.find("version");
    if (version == body.end() || !version->is_number_integer() || version->get<long long>() < 0)
        throw HttpError(400, texts::workspaceInvalid);
    return version->get<long long>();
}

void getWorkspace(ServerContext& context, Call& call)
{
    const Account me = context.requireAccount(call.request);
    const auto [version, data] = readStoredWorkspace(context.db, me.id);
    // The stored text is JSON this server wrote; it goes out without being parsed again.
    replyRawJson(call.response, 200, R"({"version":)" + std::to_string(version) + R"(,"data":)" + data + "}");
}

long long storedVersion(SQLite::Database& db, const std::string& userId)
{
    SQLite::Statement current(db, "SELECT version FROM workspaces WHERE user_id = ?");
    current.bind(1, userId);
    return current.executeStep() ? current.getColumn(0).getInt64() : 0;
}

void refuseUnlessCurrent(ServerContext& context, const Account& me, long long expected)
{
    const long long version = context.db.locked([&](SQLite::Database& db) { return storedVersion(db, me.id); });
    if (version != expected)
        throw HttpError(409, texts::workspaceStale);
}

// Compare-and-set on the version: the write is taken only when the client saw the latest copy.
// A stale upload is refused before its document is serialised; the write checks again, since
// another device may store between the two steps. The check and the write share one write
// transaction, begun at once, so they hold against another server process on the same data
// folder too.
void putWorkspace(ServerContext& context, Call& call)
{
    const Account me = context.requireAccount(call.request);
    const auto body = parseOrderedJsonObject(call.request, maxWorkspaceBytes, texts::workspaceInvalid);
    const long long expected = versionOf(body);
    const nlohmann::ordered_json& document = validatedDocument(body);
    refuseUnlessCurrent(context, me, expected);
    const std::string stored = document.dump();
    const auto leadCount = static_cast<int64_t>(document.at("contacts").size());
    const double now = context.clock.nowMs();

    const bool written = context.db.locked([&](SQLite::Database& db) {
        SQLite::Transaction transaction(db, SQLite::TransactionBehavior::IMMEDIATE);
        if (storedVersion(db, me.id) != expected)
            return false;
        SQLite::Statement write(db, "INSERT INTO workspaces (user_id, version, data, updated_at) VALUES (?, ?, ?, ?) "
                                    "ON CONFLICT(user_id) DO UPDATE SET version = excluded.version, data = excluded.data, "
                                    "updated_at = excluded.updated_at");
        write.bind(1, me.id);
        write.bind(2, static_cast<int64_t>(expected + 1));
        write.bind(3, stored);
        write.bind(4, now);
        write.exec();
        SQLite::Statement leads(db, "UPDATE users SET lead_count = ? WHERE id = ?");
        leads.bind(1, leadCount);
        leads.bind(2, me.id);
        leads.exec();
        transaction.commit();
        return true;
    });
    if (!written)
        throw HttpError(409, texts::workspaceStale);
    replyJson(call.response, 200, { { "version", expected + 1 } });
}

} // namespace

StoredWorkspace readStoredWorkspace(Database& database, const std::string& userId)
{
    return database.locked([&](SQLite::Database& db) {
        SQLite::Statement query(db, "SELECT version, data FROM workspaces WHERE user_id = ?");
        query.bind(1, userId);
        if (!query.executeStep())
            return StoredWorkspace { 0, emptyWorkspace };
        return StoredWorkspace { query.getColumn(0).getInt64(), query.getColumn(1).getString() };
    });
}

void addWorkspaceRoutes(Router& router, ServerContext& context)
{
    router.add("GET", "/workspace", withContext(context, getWorkspace));
    router.add("PUT", "/workspace", withContext(context, putWorkspace));
}

} // namespace zd::server
