#pragma once

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zd::server {

// What the server saw, for tests of the client: every request with its headers as received.
// Lives in memory only and exists only with --test-hooks. Bodies are kept up to 1 MiB each
// ("bodySize" tells the whole size), and the oldest entries give way beyond `capacity` entries or
// 32 MiB of what they keep, heads and bodies together, so a long load run, large uploads or heads
// near their bound cannot exhaust memory.
class RequestLog {
public:
    static constexpr std::size_t capacity = 5000;
    static constexpr std::size_t maxBodyBytes = 1024 * 1024;
    static constexpr std::size_t maxTotalBytes = 32 * 1024 * 1024;

    void record(const httplib::Request& request);
    nlohmann::json entries() const;
    void clear();

private:
    struct Entry {
        nlohmann::json json;
        std::size_t bytes;  // what it keeps of the request: its head's text and its body
    };
    mutable std::mutex mutex_;
    std::deque<Entry> entries_;
    std::size_t totalBytes_ = 0;
};

struct ScriptedReply {
    int status = 200;
    std::string body;
    std::string contentType = "application/json";
    int delayMs = 0;
    std::vector<std::pair<std::string, std::string>> headers;  // extra reply headers, such as Location
    std::string hold;  // not empty: the reply waits until a test releases this name (or holdLimit passes)
};

// Replies that tests put in front of a method and path: the next `times` matching requests get
// them, in the order they were scripted, instead of the real handler's.
class ScriptedReplies {
public:
    // A held reply that nobody releases goes out after this, so a test that fails early never
    // leaves a worker of the server waiting for good.
    static constexpr std::chrono::seconds holdLimit { 60 };

    void add(const std::string& method, const std::string& path, const ScriptedReply& reply, int times);
    std::optional<ScriptedReply> take(const std::string& method, const std::string& path);
    // Lets every reply held under `name` go, the ones not taken yet included.
    void release(const std::string& name);
    // Waits until `name` is released, at most holdLimit.
    void awaitRelease(const std::string& name);

private:
    struct Entry {
        std::string method;
        std::string path;
        ScriptedReply reply;
        int remaining;
    };
    std::mutex mutex_;
    std::deque<Entry> entries_;
    std::condition_variable releasedChanged_;
    std::set<std::string> released_;
};

// Places in the server's work where a test can have one request stop, holding whatever it holds
// there (the database's write connection, say), until the test releases it by name, so that the
// test sees what other requests can do meanwhile. Armed only through the test hooks.
class PausePoints {
public:
    explicit PausePoints(ScriptedReplies& releases)
        : releases_(releases)
    {
    }

    // The next request to reach `point` waits there until `hold` is released, or, without a hold,
    // for `wait` (where a release could not reach it: the thread that reads every request).
    void arm(const std::string& point, const std::string& hold, std::chrono::milliseconds wait = {});
    void reach(const std::string& point);
    // Whether a request waits at `point` now.
    bool waitingAt(const std::string& point) const;

private:
    ScriptedReplies& releases_;
    mutable std::mutex mutex_;
    struct Pause {
        std::string hold;
        std::chrono::milliseconds wait;
    };
    std::map<std::string, Pause> armed_;
    std::multiset<std::string> waiting_;
};

// Places in the server's work where a test can have the process die as kill -9 would make it,
// to see what a crash at that very moment leaves behind. Armed only through the test hooks.
class CrashPoints {
public:
    void arm(const std::string& point);
    // Ends the process with SIGKILL when `point` is the armed one; otherwise does nothing.
    void reach(std::string_view point);

private:
    std::atomic<bool> armed_ { false };
    std::mutex mutex_;
    std::string point_;
};

} // namespace zd::server
