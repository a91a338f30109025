#pragma once

#include "ServerContext.h"

#include <nlohmann/json.hpp>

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

// Whether two members have an accepted friendship.
bool areFriends(ServerContext& context, const std::string& a, const std::string& b);

} // namespace community

} // namespace zd::server
