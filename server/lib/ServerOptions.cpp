/*
 * Turns the command line into a ServerOptions in two passes. The loop takes the arguments from
 * left to right and checks ports, limits and the bot name as they are read; the checks after it
 * concern options that depend on each other or on the environment, and so have to wait until every
 * argument has been seen. Failures leave as std::invalid_argument, and a repeated option keeps its
 * last value.
 */
#include "ServerOptions.h"

#include "Accounts.h"
#include "TextUtil.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <stdexcept>

namespace zd::server {

namespace {

int parsePort(const std::string& text)
{
    int port = -1;
    // The whole text has to be the number: "80x" stops at the x, so end falls short of the text's
    // end and is refused. Empty text and numbers too large for an int come back as an error, while
    // "-1" and "70000" parse and fail the range check.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
    if (error != std::errc {} || end != text.data() + text.size() || port < 0 || port > 65535)
        throw std::invalid_argument("--port needs a number from 0 to 65535");
    return port;
}

// A Telegram bot name: 5 to 32 letters, digits and "_", so that it stays one path segment of the link.
std::string parseBotName(const std::string& text)
{
    // The ranges are spelled out so that only ASCII characters pass, whatever the locale; each
    // byte of a UTF-8 letter outside ASCII fails.
    const bool plain = std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    });
    if (!plain || text.size() < 5 || text.size() > 32)
        throw std::invalid_argument("--telegram-bot needs 5 to 32 letters, digits or _");
    return text;
}

// A limit: a whole number from 1 to 1,000,000.
int parseLimit(const std::string& name, const std::string& text)
{
    // The lower bound of 1 matters to the users of the limits: SignInGuard uses one of them minus
    // 1 as a row offset.
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc {} || end != text.data() + text.size() || value < 1 || value > 1'000'000)
        throw std::invalid_argument(name + " needs a number from 1 to 1000000");
    return value;
}

// The limit an option names; none for any other option.
int* limitOption(ServerLimits& limits, const std::string& name)
{
    // The pointer leads into the caller's own limits, so parseServerOptions writes the parsed
    // number straight into the options it is building. A new limit needs a line here and one in
    // serverUsage.
    if (name == "--login-failures-before-delay")
        return &limits.loginFailuresBeforeDelay;
    if (name == "--login-failures-per-account")
        return &limits.loginFailuresPerAccount;
    if (name == "--feed-length")
        return &limits.feedLength;
    return nullptr;
}

} // namespace

std::string serverUsage()
{
    return "usage: zadudozere-server --data DIR [--port N] [--owner-key-file PATH] [--log-file PATH]\n"
           "                         [--seed-email E --seed-password P] [--telegram-bot NAME] [--test-hooks]\n"
           "                         [--test-cheap-hashing] [--youtube-recordings DIR]\n"
           "                         [--login-failures-before-delay N] [--login-failures-per-account N] [--feed-length N]\n";
}

ServerOptions parseServerOptions(const std::vector<std::string>& arguments)
{
    ServerOptions options;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& name = arguments[i];
        // Moves i on to the value, so the loop's own step then lands on the next option. Call it
        // once, and only for options that take a value: in "--test-hooks --port 80" the flag
        // leaves i alone, and --port consumes "80". The next argument is taken as it stands, even
        // when it begins with dashes.
        auto value = [&]() -> const std::string& {
            if (i + 1 >= arguments.size())
                throw std::invalid_argument(name + " needs a value");
            return arguments[++i];
        };
        if (name == "--port")
            options.port = parsePort(value());
        else if (name == "--data")
            options.dataDir = value();
        else if (name == "--owner-key-file")
            options.ownerKeyFile = value();
        else if (name == "--log-file")
            options.logFile = value();
        else if (name == "--seed-email")
            options.seedEmail = value();
        else if (name == "--seed-password")
            options.seedPassword = value();
        else if (name == "--telegram-bot")
            options.telegramBot = parseBotName(value());
        else if (name == "--youtube-recordings")
            options.youtubeRecordings = value();
        else if (name == "--test-hooks")
            options.testHooks = true;
        else if (name == "--test-cheap-hashing")
            options.testCheapHashing = true;
        else if (int* limit = limitOption(options.limits, name))
            *limit = parseLimit(name, value());
        else
            throw std::invalid_argument("unknown option " + name);
    }
    // The environment keeps the seed password off the process list; the option still wins.
    if (!options.seedEmail.empty() && options.seedPassword.empty()) {
        // Read only when a seed e-mail was given, so a variable that is set in the environment
        // without one does not trip the pairing check below.
        if (const char* fromEnvironment = std::getenv("ZADUDOZERE_SEED_PASSWORD"))
            options.seedPassword = fromEnvironment;
    }
    if (options.dataDir.empty())
        throw std::invalid_argument("--data is required");
    // True when exactly one of the two is empty. It has to follow the environment lookup, or an
    // e-mail whose password comes from there would be refused.
    if (options.seedEmail.empty() != options.seedPassword.empty())
        throw std::invalid_argument("--seed-email and --seed-password go together");
    // Checked before the data folder is touched: the seed is made only when the folder is new.
    if (!options.seedEmail.empty() && !isPlausibleEmail(normalizeEmail(options.seedEmail)))
        throw std::invalid_argument("--seed-email is not an e-mail address");
    // Counts characters rather than bytes: ten Cyrillic letters take 20 bytes in UTF-8 and count
    // as 10.
    if (!options.seedPassword.empty() && codePointCount(options.seedPassword) < 10)
        throw std::invalid_argument("the seed password must have at least 10 characters");
    return options;
}

} // namespace zd::server
