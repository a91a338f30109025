#include "ConsoleLog.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <iostream>

namespace zd::server {

namespace {

std::string timestamp()
{
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm local {};
    localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return text;
}

// One line each: a request's path is decoded from what a client sent, and a line break or any
// other control character in it would let the client write lines of its own into the log.
std::string withControlsEscaped(const std::string& text)
{
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte != 0x7f && byte != '\\') {
            out += c;
            continue;
        }
        out += "\\x";
        out += hex[byte >> 4];
        out += hex[byte & 0xf];
    }
    return out;
}

} // namespace

ConsoleLog::ConsoleLog(const std::filesystem::path& file)
{
    if (!file.empty()) {
        file_.open(file, std::ios::app);
        if (!file_)
            throw std::runtime_error("cannot open the log file " + file.string());
    }
}

void ConsoleLog::line(const std::string& text)
{
    const std::string stamped = timestamp() + " " + withControlsEscaped(text) + "\n";
    std::lock_guard lock(mutex_);
    std::cerr << stamped << std::flush;
    if (file_.is_open())
        file_ << stamped << std::flush;
}

} // namespace zd::server
