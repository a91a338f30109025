/*
 * Backs the test hooks: it logs received requests, hands out scripted replies, and lets a test
 * stop a request or kill the process at a named point. The test routes arm or read these objects
 * while server code records, takes from and reaches them, so each class guards its state with its
 * own mutex. PausePoints borrows the named releases of ScriptedReplies, so one release frees held
 * replies and paused requests alike. No mutex stays locked through a sleep or a wait, so tests can
 * go on arming, asking and releasing meanwhile.
 */
#include "TestHooks.h"

#include <signal.h>

#include <algorithm>
#include <chrono>

namespace zd::server {

namespace {

// httplib adds these to the received headers; they were never on the wire.
bool isSyntheticHeader(const std::string& name)
{
    return name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" || name == "LOCAL_PORT";
}

// Cuts at the first "?", so "/a?x=1?y" gives "x=1?y", still encoded. "/a" and "/a?" both give an
// empty string.
std::string queryOf(const httplib::Request& request)
{
    const auto mark = request.target.find('?');
    return mark == std::string::npos ? std::string() : request.target.substr(mark + 1);
}

} // namespace

// The entry is built before the lock is taken, so copying a large body does not hold up other
// threads.
void RequestLog::record(const httplib::Request& request)
{
    nlohmann::json headers = nlohmann::json::object();
    const std::size_t kept = std::min(request.body.size(), maxBodyBytes);
    // The target counts twice because the entry keeps it whole and again split into "rawPath" and
    // "query": a 10-byte body with a 20-byte target starts at 50.
    std::size_t bytes = kept + 2 * request.target.size();
    for (const auto& [name, value] : request.headers) {
        if (isSyntheticHeader(name))
            continue;
        bytes += name.size() + value.size();
        auto& slot = headers[name];
        // A new slot is null, so the first value goes in as it is; a repeated header is joined,
        // "a" and "b" becoming "a, b".
        slot = slot.is_string() ? nlohmann::json(slot.get<std::string>() + ", " + value) : nlohmann::json(value);
    }
    nlohmann::json entry { { "method", request.method },
                           { "path", request.path },
                           // The path as sent, before decoding: tests of how clients encode ids read it.
                           { "rawPath", request.target.substr(0, request.target.find('?')) },
                           { "query", queryOf(request) },
                           // As it came on the wire, before the path was decoded.
                           { "target", request.target },
                           { "headers", std::move(headers) },
                           { "body", request.body.substr(0, kept) },
                           { "bodySize", request.body.size() },
                           // Arrival on the monotonic clock, so tests can read the spacing of calls.
                           { "receivedMs", std::chrono::duration<double, std::milli>(
                                               std::chrono::steady_clock::now().time_since_epoch())
                                               .count() } };
    std::lock_guard lock(mutex_);
    entries_.push_back(Entry { std::move(entry), bytes });
    totalBytes_ += bytes;
    // The size is subtracted before the pop destroys it. An entry above the total bound by itself
    // is dropped too, which leaves an empty queue and a total of 0 and so ends the loop.
    while (entries_.size() > capacity || totalBytes_ > maxTotalBytes) {
        totalBytes_ -= entries_.front().bytes;
        entries_.pop_front();
    }
}

nlohmann::json RequestLog::entries() const
{
    std::lock_guard lock(mutex_);
    nlohmann::json list = nlohmann::json::array();
    for (const auto& entry : entries_)
        list.push_back(entry.json);
    return list;
}

void RequestLog::clear()
{
    std::lock_guard lock(mutex_);
    entries_.clear();
    totalBytes_ = 0;
}

void ScriptedReplies::add(const std::string& method, const std::string& path, const ScriptedReply& reply, int times)
{
    std::lock_guard lock(mutex_);
    entries_.push_back(Entry { method, path, reply, times });
}

std::optional<ScriptedReply> ScriptedReplies::take(const std::string& method, const std::string& path)
{
    std::lock_guard lock(mutex_);
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        if (it->method != method || it->path != path)
            continue;
        // Copied out first, since the erase below destroys the entry. With `times` 2 the first
        // take leaves 1, the second reaches 0 and removes it.
        ScriptedReply reply = it->reply;
        if (--it->remaining <= 0)
            entries_.erase(it);
        return reply;
    }
    return std::nullopt;
}

// Released names are never forgotten: a release may come before the wait, and a later hold under
// the same name passes at once.
void ScriptedReplies::release(const std::string& name)
{
    {
        std::lock_guard lock(mutex_);
        released_.insert(name);
    }
    // Waiters for different names share this condition, so all are woken and each checks its own
    // name.
    releasedChanged_.notify_all();
}

void ScriptedReplies::awaitRelease(const std::string& name)
{
    std::unique_lock lock(mutex_);
    releasedChanged_.wait_for(lock, holdLimit, [&] { return released_.count(name) > 0; });
}

void PausePoints::arm(const std::string& point, const std::string& hold, std::chrono::milliseconds wait)
{
    std::lock_guard lock(mutex_);
    armed_[point] = Pause { hold, wait };
}

void PausePoints::reach(const std::string& point)
{
    Pause pause;
    {
        std::lock_guard lock(mutex_);
        const auto found = armed_.find(point);
        if (found == armed_.end())
            return;
        pause = found->second;
        // Disarmed under the same lock that found it, so one arming stops one request.
        armed_.erase(found);
        waiting_.insert(point);
    }
    if (pause.hold.empty())
        std::this_thread::sleep_for(pause.wait);
    else
        releases_.awaitRelease(pause.hold);
    std::lock_guard lock(mutex_);
    // Erases by iterator to remove one element: after a second arming two requests can wait at the
    // same point, and erasing by key would drop both.
    waiting_.erase(waiting_.find(point));
}

bool PausePoints::waitingAt(const std::string& point) const
{
    std::lock_guard lock(mutex_);
    return waiting_.count(point) > 0;
}

void CrashPoints::arm(const std::string& point)
{
    std::lock_guard lock(mutex_);
    point_ = point;
    // An empty name disarms.
    armed_ = !point.empty();
}

void CrashPoints::reach(std::string_view point)
{
    // The atomic flag spares the lock at each point passed while nothing is armed.
    if (!armed_)
        return;
    std::lock_guard lock(mutex_);
    if (point_ == point)
        ::raise(SIGKILL);
}

} // namespace zd::server
