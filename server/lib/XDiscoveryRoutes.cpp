/*
 * Serves the posts kept in a JSON file of the data folder to callers with an account. Each request
 * checks the account, then whether the file exists, then reads and checks the whole list, so one
 * malformed entry fails the request instead of being skipped.
 */
#include "FileUtil.h"
#include "Http.h"
#include "HttpError.h"
#include "Routes.h"
#include "Texts.h"

namespace zd::server {

namespace {

// The owner's collector writes the beat requests it found into this file of the data folder; it
// is read on every request, so a new list shows without a restart.
constexpr const char* postsFileName = "x-discovery.json";

bool isPost(const nlohmann::json& post)
{
    // The contains() calls come first because operator[] on a const json object requires the key
    // to exist.
    return post.is_object() && post.contains("id") && post.contains("text") && post.contains("url")
        && post["id"].is_string() && post["text"].is_string() && post["url"].is_string();
}

nlohmann::json readPosts(ServerContext& context)
{
    const auto path = context.dataPath(postsFileName);
    nlohmann::json posts = nlohmann::json::array();
    try {
        const nlohmann::json document = parseJson(readWholeFile(path));
        // Takes both {"posts": [...]} and a bare array at the top level.
        const nlohmann::json& list = document.is_object() && document.contains("posts") ? document["posts"] : document;
        if (!list.is_array())
            throw HttpError(500, texts::xDiscoveryUnavailable);
        for (const nlohmann::json& post : list) {
            if (!isPost(post))
                throw HttpError(500, texts::xDiscoveryUnavailable);
            // Copies just the three checked fields, so anything else an entry holds stays out of
            // the reply.
            posts.push_back({ { "id", post["id"] }, { "text", post["text"] }, { "url", post["url"] } });
        }
    } catch (const std::exception&) {
        context.log.line(path.string() + " повреждён: нужен список posts из объектов с текстовыми id, text и url");
        throw HttpError(500, texts::xDiscoveryUnavailable);
    }
    return posts;
}

void xDiscovery(ServerContext& context, Call& call)
{
    context.requireAccount(call.request);
    // No file is a normal state and answers "configured" false; a file with an empty list answers
    // true.
    if (!std::filesystem::exists(context.dataPath(postsFileName))) {
        replyJson(call.response, 200, { { "configured", false }, { "posts", nlohmann::json::array() } });
        return;
    }
    replyJson(call.response, 200, { { "configured", true }, { "posts", readPosts(context) } });
}

} // namespace

void addXDiscoveryRoutes(Router& router, ServerContext& context)
{
    router.add("GET", "/discovery/x", withContext(context, xDiscovery));
}

} // namespace zd::server
