#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace zd::server {

// How much one source address, one account or everyone together may ask of the server. The
// defaults hold for a community server; tests that need other numbers pass them on the command line.
struct ServerLimits {
    int loginFailuresBeforeDelay = 5;  // failed sign-ins on one account from one address before each further one waits
    int loginFailuresPerAccount = 50;  // failed sign-ins on one account from everywhere within 15 minutes
    int feedLength = 200;              // the newest posts of a feed, messages of a chat, that a reply lists
};

// How long and how much one connection may take of the server. A request is read whole before a
// worker answers it; connections waiting for a request cost no worker, only a file descriptor.
struct ConnectionLimits {
    std::chrono::milliseconds requestReadTime { 30'000 }; // the request line, headers and body together
    std::chrono::milliseconds silence { 5'000 };          // within a request or its reply
    std::chrono::milliseconds idleTime { 5'000 };         // before the first request and between two
    std::size_t requestsPerConnection = 100;
    std::size_t workers = 512;                           // beyond them, requests wait in a queue
    std::size_t maxConnections = 10'000;                 // open at once (fewer if descriptors are short)
    std::size_t maxBodyBytes = 64 * 1024 * 1024;         // beyond the largest body any route accepts
    // The memory that bodies being read or answered, and replies being sent, hold, all connections
    // together, each counted with what its handling builds from it or what it holds; a body that
    // would pass it, or its owner's part of it, is refused (503) unless bodies lagging behind their
    // pace give way, and so is a reply unless replies lagging behind theirs give way. Requests
    // without a valid session share a small part; each member's requests have a part of their own,
    // and what one member and the strangers can fill leaves room for another member's largest body
    // or reply.
    std::size_t memoryBudget = 320 * 1024 * 1024;
    std::size_t strangersMemoryBudget = 8 * 1024 * 1024;
    std::size_t memberMemoryBudget = 160 * 1024 * 1024;
    // The pace a request is measured against, in bytes a second, when the connection bound or the
    // body budget makes someone give way: a body with a length is paced to arrive within
    // requestReadTime, and never slower than this.
    std::size_t minimumRate = 8 * 1024;
    // How long a request, a reply or an idle connection goes before its pace is judged: a body
    // whose head has just come has sent none of itself yet, and is no further behind for that.
    std::chrono::milliseconds paceGrace { 1'000 };
    // After a refusal made while the client was still sending, what still comes is read and dropped,
    // so that a client that reads its reply only once it has sent its request whole gets to read
    // it: what is left of a body of a declared length (up to maxBodyBytes) within the request's read
    // time, anything else this much at most; for this long at least, and never after a silence.
    // Then the connection ends.
    std::chrono::milliseconds lingerTime { 2'000 };
    std::size_t lingerBytes = 16 * 1024 * 1024;
    // Tests only: called on the thread that reads requests and sends replies at the moments where
    // a busy machine makes it late, "deadlines" (before it ends the connections whose time is up)
    // and "giving-way" (before it judges whose connection is to give way to another's), so that a
    // test can hold it there while its clients send.
    std::function<void(std::string_view moment)> testStall;
};

struct ServerOptions {
    int port = 8765;                         // 0: any free port
    std::filesystem::path dataDir;           // required
    std::filesystem::path ownerKeyFile;      // empty: nobody can claim the owner role
    std::filesystem::path logFile;           // empty: console only
    bool testHooks = false;
    bool testCheapHashing = false;           // passwords hashed at the smallest cost: tests only
    std::filesystem::path youtubeRecordings; // empty: the recordings that come with the sources
    std::string seedEmail;                   // with seedPassword: an account made when the data folder is new
    std::string seedPassword;
    std::string telegramBot = "zadudozere_bot";  // the bot the Telegram start links lead to
    ServerLimits limits;
    ConnectionLimits connections;            // not on the command line: tests shorten them
};

// Reads the command line (without the program name); a seed e-mail without --seed-password takes
// the password from ZADUDOZERE_SEED_PASSWORD. Throws std::invalid_argument with a message
// fit for the console.
ServerOptions parseServerOptions(const std::vector<std::string>& arguments);

std::string serverUsage();

} // namespace zd::server
