#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace zd::server {

// How much one source address, one account or everyone together may ask of the server. The
// defaults hold for a community server; tests that need other numbers pass them on the command line.
struct ServerLimits {
    int loginFailuresPerSource = 10;   // failed sign-ins from one address within 15 minutes
    int loginFailuresPerAccount = 50;  // failed sign-ins on one address from everywhere within 15 minutes
    int codeRequestsPerSource = 20;    // code requests from one address within an hour
    int codeRequestsTotal = 200;       // code requests from everywhere within an hour
    int feedLength = 200;              // the newest posts of a feed, messages of a chat, that a reply lists
};

struct ServerOptions {
    int port = 8765;                         // 0: any free port
    std::filesystem::path dataDir;           // required
    std::filesystem::path ownerKeyFile;      // empty: nobody can claim the owner role
    std::filesystem::path logFile;           // empty: console only
    bool testHooks = false;
    std::filesystem::path youtubeRecordings; // empty: the recordings that come with the sources
    std::string seedEmail;                   // with seedPassword: an account made when the data folder is new
    std::string seedPassword;
    std::string telegramBot = "zadudozere_bot";  // the bot the Telegram start links lead to
    ServerLimits limits;
};

// Reads the command line (without the program name); a seed e-mail without --seed-password takes
// the password from ZADUDOZERE_SEED_PASSWORD. Throws std::invalid_argument with a message
// fit for the console.
ServerOptions parseServerOptions(const std::vector<std::string>& arguments);

std::string serverUsage();

} // namespace zd::server
