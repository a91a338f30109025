#pragma once

#include "ConsoleLog.h"

#include <filesystem>
#include <mutex>
#include <string>

namespace zd::server {

// There is no mail server: each message goes to a file per address in the data folder, which
// replaces the previous message to that address.
class Outbox {
public:
    Outbox(std::filesystem::path folder, ConsoleLog& log);

    void sendCode(const std::string& email, const std::string& subject, const std::string& code);
    // The code of the last message to the address; empty when there is none.
    std::string lastCode(const std::string& email) const;

    // One safe path component per address: letters, digits and "@._+-" stay readable, every other
    // byte is written as %XX; a name that would get too long becomes a hash.
    static std::string fileNameFor(const std::string& email);

private:
    std::filesystem::path folder_;
    ConsoleLog& log_;
    mutable std::mutex mutex_;
};

} // namespace zd::server
