#pragma once

#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>

namespace zd::server {

// The server's console: one line per event on standard error, and in a file when one is set.
// Callers never pass request bodies, tokens or passwords here.
class ConsoleLog {
public:
    explicit ConsoleLog(const std::filesystem::path& file = {});

    void line(const std::string& text);

private:
    std::mutex mutex_;
    std::ofstream file_;
};

} // namespace zd::server
