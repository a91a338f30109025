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
    const std::string stamped = timestamp() + " " + text + "\n";
    std::lock_guard lock(mutex_);
    std::cerr << stamped << std::flush;
    if (file_.is_open())
        file_ << stamped << std::flush;
}

} // namespace zd::server
