#include "YouTubeRelay.h"

#include "Clock.h"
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
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <regex>
#include <set>
#include <sstream>

namespace zd::server {

namespace {

constexpr const char* keyFileName = "youtube-api-key";
constexpr std::size_t maxChannelsPerRequest = 50;

const std::set<std::string>& endpoints()
{
    static const std::set<std::string> names { "search", "commentThreads", "channels", "playlistItems" };
    return names;
}

std::optional<std::string> parameter(const httplib::Params& params, const std::string& name)
{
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

// Recorded dates

// An internet date-time ("2024-08-04T10:50:00Z", "2024-08-04T13:50:00+03:00"); fractions of a
// second are dropped.
std::optional<std::chrono::sys_seconds> parseDateTime(const std::string& text)
{
    // Cheap test first: most strings of a reply are not dates.
    if (text.size() < 20 || text.size() > 35 || text[4] != '-' || text[10] != 'T')
        return std::nullopt;
    static const std::regex form(R"((\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2}):(\d{2})(?:\.\d+)?(Z|([+-])(\d{2}):(\d{2})))");
    std::smatch match;
    if (!std::regex_match(text, match, form))
        return std::nullopt;
    const auto number = [&match](int group) { return std::stoi(match[group].str()); };
    const std::chrono::year_month_day day { std::chrono::year(number(1)), std::chrono::month(number(2)),
                                            std::chrono::day(number(3)) };
    if (!day.ok() || number(4) > 23 || number(5) > 59 || number(6) > 60)
        return std::nullopt;
    auto moment = std::chrono::sys_days(day) + std::chrono::hours(number(4)) + std::chrono::minutes(number(5))
        + std::chrono::seconds(number(6));
    if (match[7] != "Z") {
        const auto offset = std::chrono::hours(number(9)) + std::chrono::minutes(number(10));
        moment += match[8] == "+" ? -offset : offset;
    }
    return moment;
}

std::string formatDateTime(std::chrono::sys_seconds moment)
{
    const auto days = std::chrono::floor<std::chrono::days>(moment);
    const std::chrono::year_month_day day(days);
    const std::chrono::hh_mm_ss time(moment - days);
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(day.year()),
                  static_cast<unsigned>(day.month()), static_cast<unsigned>(day.day()),
                  static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                  static_cast<int>(time.seconds().count()));
    return text;
}

// Moves every date of the document by `shift`.
void shiftDates(nlohmann::json& node, std::chrono::seconds shift)
{
    if (node.is_string()) {
        if (const auto moment = parseDateTime(node.get_ref<const std::string&>()))
            node = formatDateTime(*moment + shift);
    } else if (node.is_structured()) {
        for (auto& child : node)
            shiftDates(child, shift);
    }
}

// The recordings

// Layout under the folder:
//   channels.json                          every recorded channel; a request gets those it names
//   commentThreads/<videoId>.json          the first page of a video's comment threads
//   commentThreads/<videoId>@<token>.json  the page that <token> names
//   search/<slug>.json, search/<slug>@<token>.json    the pages of a search whose words make
//                                          that slug (searchSlug); results.json for any other
//   playlistItems/<playlistId>.json, playlistItems/<playlistId>@<token>.json
// A recording with a top-level "recordedAt" date is answered as if recorded just now: every date
// in it moves by the time since then, so "recent" uploads stay recent on any day.
class RecordedReplies final : public YouTubeRelay {
public:
    RecordedReplies(std::filesystem::path folder, std::function<double()> nowMs)
        : folder_(std::move(folder))
        , nowMs_(std::move(nowMs))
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
        if (endpoint == "commentThreads")
            return dumpJson(page(params, endpoint, requiredParameter(params, "videoId"), 1, 100, texts::youtubeVideoNotFound));
        if (endpoint == "playlistItems")
            return dumpJson(page(params, endpoint, requiredParameter(params, "playlistId"), 0, 50, texts::youtubePlaylistNotFound));
        return dumpJson(page(params, endpoint, searchRecording(params), 0, 50, texts::youtubeNoRecordings));
    }

    // "q" cut before its first " -", lower-cased, every run of characters other than a-z and
    // 0-9 written "-": "drill official audio -\"type beat\" -instrumental" is "drill-official-audio".
    static std::string searchSlug(const std::string& words)
    {
        const std::string kept = words.substr(0, words.find(" -"));
        std::string slug;
        for (const char c : kept) {
            const char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            const bool plain = (lower >= 'a' && lower <= 'z') || (lower >= '0' && lower <= '9');
            if (plain)
                slug += lower;
            else if (slug.empty() || slug.back() != '-')
                slug += '-';
        }
        return slug;
    }

private:
    static bool isFileComponent(const std::string& text)
    {
        static const std::regex safe("[A-Za-z0-9_-]{1,128}");
        return std::regex_match(text, safe);
    }

    // A recording as it is answered now: dates moved when it says when it was recorded.
    nlohmann::json readJson(const std::filesystem::path& path) const
    {
        nlohmann::json recording = parseJson(readWholeFile(path));
        if (!recording.is_object() || !recording.contains("recordedAt"))
            return recording;
        const auto recordedAt = recording.at("recordedAt").is_string()
            ? parseDateTime(recording.at("recordedAt").get<std::string>())
            : std::nullopt;
        recording.erase("recordedAt");
        if (recordedAt) {
            const std::chrono::sys_seconds now(std::chrono::seconds(static_cast<long long>(std::floor(nowMs_() / 1000.0))));
            shiftDates(recording, now - *recordedAt);
        }
        return recording;
    }

    // The recording a search gets: its own when there is one, else the general one.
    std::string searchRecording(const httplib::Params& params) const
    {
        const std::string slug = searchSlug(parameter(params, "q").value_or(""));
        if (isFileComponent(slug) && std::filesystem::exists(folder_ / "search" / (slug + ".json")))
            return slug;
        return "results";
    }

    // One recorded page, cut to "maxResults" as the platform would. A page token that was never
    // handed out is refused like the platform refuses it.
    nlohmann::json page(const httplib::Params& params, const std::string& endpoint, const std::string& selector,
                        int minResults, int maxResults, const char* notFound) const
    {
        const std::optional<std::size_t> limit = maxResultsOf(params, minResults, maxResults);
        const std::string token = parameter(params, "pageToken").value_or("");
        if (!isFileComponent(selector))
            throw HttpError(404, notFound);
        if (!token.empty() && !isFileComponent(token))
            throw HttpError(400, texts::youtubeBadPageToken);
        const auto first = folder_ / endpoint / (selector + ".json");
        if (!std::filesystem::exists(first))
            throw HttpError(404, notFound);
        const auto path = token.empty() ? first : folder_ / endpoint / (selector + "@" + token + ".json");
        if (!std::filesystem::exists(path))
            throw HttpError(400, texts::youtubeBadPageToken);
        nlohmann::json reply = readJson(path);
        auto& items = reply.at("items");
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
            if (!id.empty() && std::find(ids.begin(), ids.end(), id) == ids.end())
                ids.push_back(id);
        }
        if (ids.size() > maxChannelsPerRequest)
            throw HttpError(400, texts::youtubeTooManyChannels);
        const nlohmann::json recorded = readJson(folder_ / "channels.json");
        nlohmann::json items = nlohmann::json::array();
        for (const std::string& id : ids) {
            for (const auto& channel : recorded.at("items")) {
                if (channel.at("id") == id) {
                    items.push_back(channel);
                    break;
                }
            }
        }
        return { { "kind", "youtube#channelListResponse" },
                 { "etag", recorded.value("etag", "") },
                 { "pageInfo", { { "totalResults", items.size() }, { "resultsPerPage", items.size() } } },
                 { "items", std::move(items) } };
    }

    std::filesystem::path folder_;
    std::function<double()> nowMs_;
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
        httplib::Client client(origin_);
        client.set_connection_timeout(10, 0);
        client.set_read_timeout(30, 0);
        const auto reply = client.Get(pathFor(endpoint, params));
        if (!reply)
            throw HttpError(502, texts::youtubePlatformUnreachable);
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
        query += "key=" + encodeComponent(apiKey_);
        return "/youtube/v3/" + endpoint + "?" + query;
    }

    // What the user can act on passes through; a key or quota problem of the server is the
    // server's failure, and must not look like a refused session to the client.
    static int relayedStatus(int status)
    {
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
    return trimWhitespace(readWholeFile(path));
}

} // namespace

bool YouTubeRelay::isEndpoint(const std::string& endpoint)
{
    return endpoints().contains(endpoint);
}

std::unique_ptr<YouTubeRelay> YouTubeRelay::recorded(std::filesystem::path folder, std::function<double()> nowMs)
{
    if (!nowMs)
        nowMs = [] { return Clock().nowMs(); };
    return std::make_unique<RecordedReplies>(std::move(folder), std::move(nowMs));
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
    const std::string key = readApiKey(context);
    std::shared_ptr<const YouTubeRelay> relay;
    if (key.empty()) {
        const std::filesystem::path folder = context.options.youtubeRecordings.empty()
            ? recordedYouTubeReplies()
            : context.options.youtubeRecordings;
        relay = YouTubeRelay::recorded(folder, [&context] { return context.clock.nowMs(); });
        context.log.line("YouTube: ответы из записей в " + folder.string());
    } else {
        relay = YouTubeRelay::forwarding(key);
        context.log.line("YouTube: запросы идут в API платформы с ключом сервера");
    }
    router.add("GET", "/youtube/([^/]*)", [&context, relay](Call& call) {
        context.requireAccount(call.request);
        replyRawJson(call.response, 200, relay->answer(call.captures.at(0), call.request.params));
    });
}

} // namespace zd::server
