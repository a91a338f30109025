/*
 * Answers a small set of YouTube Data API reads for callers with an account, either from recorded
 * JSON files or by forwarding them to the platform with the server's key. The choice is made once,
 * when the route is added: a non-empty key file selects forwarding, anything else the recordings.
 * Both kinds sit behind one const interface and check the endpoint name before using it in a path.
 * Failures leave as HttpError, so the route handler deals with the successful body alone.
 */
#include "YouTubeRelay.h"

#include "FileUtil.h"
#include "Http.h"
#include "HttpError.h"
#include "Routes.h"
#include "TextUtil.h"
#include "Texts.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <regex>
#include <set>
#include <sstream>

namespace zd::server {

namespace {

constexpr const char* keyFileName = "youtube-api-key";
constexpr std::size_t maxChannelsPerRequest = 50;

const std::set<std::string>& endpoints()
{
    // These names also become path parts: a folder of recordings, except for "channels", and the
    // last part of the platform's URL.
    static const std::set<std::string> names { "search", "commentThreads", "channels", "playlistItems" };
    return names;
}

std::optional<std::string> parameter(const httplib::Params& params, const std::string& name)
{
    // An absent parameter gives nullopt and an empty one gives "", a difference maxResultsOf
    // relies on.
    const auto found = params.find(name);
    if (found == params.end())
        return std::nullopt;
    return found->second;
}

std::string requiredParameter(const httplib::Params& params, const std::string& name)
{
    auto value = parameter(params, name);
    if (!value || value->empty())
        throw HttpError(400, texts::youtubeMissingParameter + name);
    return *value;
}

// Percent-encodes everything but the unreserved characters.
std::string encodeComponent(const std::string& text)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    // The unsigned type matters: a negative char would be undefined for isalnum and would index
    // hex out of range. The two bytes of "é" in UTF-8, C3 and A9, become "%C3%A9".
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 0x0F];
        }
    }
    return out;
}

// The recordings

// Layout under the folder:
//   channels.json                          every recorded channel; a request gets those it names
//   commentThreads/<videoId>.json          the first page of a video's comment threads
//   commentThreads/<videoId>@<token>.json  the page that <token> names
//   search/results.json, search/results@<token>.json   the pages of any search
//   playlistItems/<playlistId>.json, playlistItems/<playlistId>@<token>.json
class RecordedReplies final : public YouTubeRelay {
public:
    explicit RecordedReplies(std::filesystem::path folder)
        : folder_(std::move(folder))
    {
    }

    std::string answer(const std::string& endpoint, const httplib::Params& params) const override
    {
        if (!isEndpoint(endpoint))
            throw HttpError(404, texts::youtubeUnknownEndpoint);
        if (!std::filesystem::is_directory(folder_))
            throw HttpError(503, texts::youtubeNoRecordings);
        if (endpoint == "channels")
            return dumpJson(channels(params));
        // Comment threads take maxResults from 1 to 100, the other paged endpoints from 0 to 50,
        // where 0 gives an empty list of items.
        if (endpoint == "commentThreads")
            return dumpJson(page(params, endpoint, requiredParameter(params, "videoId"), 1, 100, texts::youtubeVideoNotFound));
        if (endpoint == "playlistItems")
            return dumpJson(page(params, endpoint, requiredParameter(params, "playlistId"), 0, 50, texts::youtubePlaylistNotFound));
        // Whatever is searched for, the selector is the fixed "results", so the query's own words
        // have no effect on the reply.
        return dumpJson(page(params, endpoint, "results", 0, 50, texts::youtubeNoRecordings));
    }

private:
    static bool isFileComponent(const std::string& text)
    {
        // The text becomes part of a file name, so dots and slashes are refused to keep the path
        // inside the folder. "@" is refused too, since it separates selector and token: a videoId
        // of "abc@t2" cannot reach the page file of token t2.
        static const std::regex safe("[A-Za-z0-9_-]{1,128}");
        return std::regex_match(text, safe);
    }

    nlohmann::json readJson(const std::filesystem::path& path) const
    {
        return parseJson(readWholeFile(path));
    }

    // One recorded page, cut to "maxResults" as the platform would. A page token that was never
    // handed out is refused like the platform refuses it.
    nlohmann::json page(const httplib::Params& params, const std::string& endpoint, const std::string& selector,
                        int minResults, int maxResults, const char* notFound) const
    {
        const std::optional<std::size_t> limit = maxResultsOf(params, minResults, maxResults);
        // An empty pageToken counts as none and gives the first page.
        const std::string token = parameter(params, "pageToken").value_or("");
        if (!isFileComponent(selector))
            throw HttpError(404, notFound);
        if (!token.empty() && !isFileComponent(token))
            throw HttpError(400, texts::youtubeBadPageToken);
        // The first page decides whether the selector is known at all. Without it the answer is
        // 404 even when a token is given; a known selector with an unrecorded token is a 400.
        const auto first = folder_ / endpoint / (selector + ".json");
        if (!std::filesystem::exists(first))
            throw HttpError(404, notFound);
        const auto path = token.empty() ? first : folder_ / endpoint / (selector + "@" + token + ".json");
        if (!std::filesystem::exists(path))
            throw HttpError(400, texts::youtubeBadPageToken);
        nlohmann::json reply = readJson(path);
        auto& items = reply.at("items");
        // Only the items are cut; the page's other fields stay as recorded. With maxResults=2 a
        // page of five items keeps its first two.
        if (limit && items.size() > *limit)
            items.erase(items.begin() + static_cast<std::ptrdiff_t>(*limit), items.end());
        return reply;
    }

    static std::optional<std::size_t> maxResultsOf(const httplib::Params& params, int low, int high)
    {
        const auto text = parameter(params, "maxResults");
        if (!text)
            return std::nullopt;
        int value = -1;
        const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), value);
        // The whole text must be a number, hence the check of where parsing stopped: "10x" stops
        // early, while "", "+5" and a number too large for int report an error. All of them get
        // 400.
        if (error != std::errc {} || end != text->data() + text->size() || value < low || value > high)
            throw HttpError(400, texts::youtubeBadMaxResults);
        return static_cast<std::size_t>(value);
    }

    // The recorded channels that the comma-separated "id" names, in the order asked, each once.
    nlohmann::json channels(const httplib::Params& params) const
    {
        std::vector<std::string> ids;
        std::stringstream list(requiredParameter(params, "id"));
        for (std::string id; std::getline(list, id, ',');) {
            // Empty parts and repeats go before the limit is checked, so "a,,b,a" counts as two
            // channels. The linear search stays cheap for the short lists expected here.
            if (!id.empty() && std::find(ids.begin(), ids.end(), id) == ids.end())
                ids.push_back(id);
        }
        if (ids.size() > maxChannelsPerRequest)
            throw HttpError(400, texts::youtubeTooManyChannels);
        const nlohmann::json recorded = readJson(folder_ / "channels.json");
        nlohmann::json items = nlohmann::json::array();
        for (const std::string& id : ids) {
            // An id with no recording is left out without an error, so the reply can hold fewer
            // channels than were asked for.
            for (const auto& channel : recorded.at("items")) {
                if (channel.at("id") == id) {
                    items.push_back(channel);
                    break;
                }
            }
        }
        // Braced initialisers are evaluated left to right, so both sizes are read before items is
        // moved from. "items" must stay after "pageInfo".
        return { { "kind", "youtube#channelListResponse" },
                 { "etag", recorded.value("etag", "") },
                 { "pageInfo", { { "totalResults", items.size() }, { "resultsPerPage", items.size() } } },
                 { "items", std::move(items) } };
    }

    std::filesystem::path folder_;
};

// The platform

class PlatformForwarding final : public YouTubeRelay {
public:
    PlatformForwarding(std::string apiKey, std::string origin)
        : apiKey_(std::move(apiKey))
        , origin_(std::move(origin))
    {
    }

    std::string answer(const std::string& endpoint, const httplib::Params& params) const override
    {
        if (!isEndpoint(endpoint))
            throw HttpError(404, texts::youtubeUnknownEndpoint);
        // A client made for each call leaves nothing changing in this object, which one relay
        // shares among all requests.
        httplib::Client client(origin_);
        client.set_connection_timeout(10, 0);
        client.set_read_timeout(30, 0);
        const auto reply = client.Get(pathFor(endpoint, params));
        if (!reply)
            throw HttpError(502, texts::youtubePlatformUnreachable);
        // Redirects are not followed here: a 3xx takes the refusal path and reaches the caller as
        // 502.
        if (reply->status >= 200 && reply->status <= 299)
            return reply->body;
        throw HttpError(relayedStatus(reply->status), refusalText(*reply));
    }

private:
    // The client's query with the server's key in place of anything the client called "key".
    std::string pathFor(const std::string& endpoint, const httplib::Params& params) const
    {
        std::string query;
        for (const auto& [name, value] : params) {
            if (name == "key")
                continue;
            query += encodeComponent(name) + "=" + encodeComponent(value) + "&";
        }
        // Each pair above ends with "&", so the key can be appended last without a separator
        // check, even when the query is empty. The endpoint goes in unencoded because answer() has
        // already matched it against the fixed names.
        query += "key=" + encodeComponent(apiKey_);
        return "/youtube/v3/" + endpoint + "?" + query;
    }

    // What the user can act on passes through; a key or quota problem of the server is the
    // server's failure, and must not look like a refused session to the client.
    static int relayedStatus(int status)
    {
        // For example, 404 stays 404, while 401, 403 and 429 all become 502.
        return status == 400 || status == 404 ? status : 502;
    }

    static std::string refusalText(const httplib::Response& reply)
    {
        const auto body = parseJson(reply.body);
        if (body.is_object() && body.contains("error") && body["error"].is_object()) {
            const auto& error = body["error"];
            if (error.contains("message") && error["message"].is_string())
                return texts::youtubePlatformRefused + error["message"].get<std::string>();
        }
        // Without a readable message the text carries the platform's own status, not the one
        // relayedStatus turns it into.
        return texts::youtubePlatformRefused + std::to_string(reply.status);
    }

    std::string apiKey_;
    std::string origin_;
};

std::string readApiKey(const ServerContext& context)
{
    const auto path = context.dataPath(keyFileName);
    if (!std::filesystem::exists(path))
        return {};
    // A line break at the end of the file would otherwise be encoded into the key as "%0A". A file
    // of nothing but whitespace gives an empty key, the same as no file.
    return trimWhitespace(readWholeFile(path));
}

} // namespace

bool YouTubeRelay::isEndpoint(const std::string& endpoint)
{
    return endpoints().contains(endpoint);
}

std::unique_ptr<YouTubeRelay> YouTubeRelay::recorded(std::filesystem::path folder)
{
    return std::make_unique<RecordedReplies>(std::move(folder));
}

std::unique_ptr<YouTubeRelay> YouTubeRelay::forwarding(std::string apiKey, std::string origin)
{
    return std::make_unique<PlatformForwarding>(std::move(apiKey), std::move(origin));
}

std::filesystem::path recordedYouTubeReplies()
{
    return std::filesystem::path(ZD_SERVER_FIXTURES_DIR) / "youtube";
}

void addYouTubeRelayRoutes(Router& router, ServerContext& context)
{
    // The key is read here once, so a key file added or changed later has no effect until the
    // routes are added again.
    const std::string key = readApiKey(context);
    std::shared_ptr<const YouTubeRelay> relay;
    if (key.empty()) {
        relay = YouTubeRelay::recorded(recordedYouTubeReplies());
        context.log.line("YouTube: ответы из записей в " + recordedYouTubeReplies().string());
    } else {
        relay = YouTubeRelay::forwarding(key);
        context.log.line("YouTube: запросы идут в API платформы с ключом сервера");
    }
    // The handler shares ownership of the relay but holds context by reference, so context must
    // outlive the router. The pattern also matches an empty name, which the relay refuses as an
    // unknown endpoint.
    router.add("GET", "/youtube/([^/]*)", [&context, relay](Call& call) {
        context.requireAccount(call.request);
        replyRawJson(call.response, 200, relay->answer(call.captures.at(0), call.request.params));
    });
}

} // namespace zd::server
