#pragma once

#include <httplib.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace zd::server {

class Router;
struct ServerContext;

// The backend's relay to the video platform's data interface for the endpoints the lead engine
// uses: "search", "commentThreads", "channels" and "playlistItems". With a platform key it
// forwards the query to the platform; without one it answers from recorded replies, so the lead
// engine can be run and tested offline. The key never leaves the server and is never logged.
class YouTubeRelay {
public:
    virtual ~YouTubeRelay() = default;

    // The platform's JSON reply for the endpoint and the query parameters, as received.
    // Throws HttpError: 404 for an unknown endpoint, and the refusals of the platform or of the
    // recordings.
    virtual std::string answer(const std::string& endpoint, const httplib::Params& params) const = 0;

    static bool isEndpoint(const std::string& endpoint);

    // Answers from the files under `folder` (see YouTubeRelay.cpp for their layout); `nowMs` is
    // the server's time, which moves the dates of recordings that carry "recordedAt".
    static std::unique_ptr<YouTubeRelay> recorded(std::filesystem::path folder, std::function<double()> nowMs = {});
    // Forwards to `origin` + "/youtube/v3/<endpoint>" with the key added to the query.
    static std::unique_ptr<YouTubeRelay> forwarding(std::string apiKey,
                                                    std::string origin = "https://www.googleapis.com");
};

// The recordings that come with the server's sources.
std::filesystem::path recordedYouTubeReplies();

// GET /youtube/<endpoint> for signed-in users. The key is the text of the file "youtube-api-key"
// in the data folder, trimmed; without that file the relay answers from the recordings (those of
// --youtube-recordings when given).
void addYouTubeRelayRoutes(Router& router, ServerContext& context);

} // namespace zd::server
