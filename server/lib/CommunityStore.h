#pragma once

#include "Http.h"
#include "ServerContext.h"

#include <SQLiteCpp/Statement.h>

#include <nlohmann/json.hpp>

#include <functional>
#include <limits>
#include <optional>
#include <string>

namespace zd::server {

// The community's tables and the rules several of its routes share.
namespace community {

// Creates the community's tables in a data folder of any age (new tables only, so a folder made
// before the community existed keeps all it holds).
void createSchema(Database& db);

// A new opaque id for a post, report, conversation, message or proof.
std::string newId();

// The roles that moderate the community ("owner" and "admin", exactly): news, removal of any post,
// reports, support chats.
bool isModerator(const Account& account);

// Whether a text holds anything but white space.
bool hasContent(const std::string& text);

// The JSON value of a required member that must be a string; 400 otherwise.
std::string requiredString(const nlohmann::json& body, const char* key);

// A post that is still shown (not removed): its kind and author, or none.
struct PostInfo {
    std::string id;
    std::string kind;      // "beat", "news" or "forum"
    std::string authorId;
};
std::optional<PostInfo> findVisiblePost(ServerContext& context, const std::string& id);

// A list whose rows come newest first, by their time and then their row id, read a few rows at a
// time as a reply made as it is sent asks for them (replyListAsSent): each read is a query of its
// own on the reading thread's connection, from where the one before stopped, so that no read holds
// a connection, or the database's state, while a client takes the reply. A row changed meanwhile
// shows as it is when its read comes.
struct NewestFirst {
    // Selects the entry's columns and then the time and the row id; its WHERE holds
    // "(<time>, <rowid>) < (:before_at, :before_row)" and it ends "ORDER BY <time> DESC, <rowid> DESC
    // LIMIT :rows".
    std::string sql;
    std::function<void(SQLite::Statement&)> bind;  // the query's own parameters
    std::function<nlohmann::json(SQLite::Database&, SQLite::Statement&)> entry;  // a row as an entry
    std::size_t most = std::numeric_limits<std::size_t>::max();
};
NextEntry newestFirst(Database& db, NewestFirst list);

// Whether two members have an accepted friendship.
bool areFriends(ServerContext& context, const std::string& a, const std::string& b);

} // namespace community

} // namespace zd::server
