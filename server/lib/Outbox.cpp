/*
 * Writes each code message to a file named after the address, and reads the code back by looking
 * for the line that starts with the shared prefix. Writing and reading both go through fileNameFor
 * and the same mutex, so they meet at the same file.
 */
#include "Outbox.h"

#include "Crypto.h"
#include "FileUtil.h"

#include <cstdio>
#include <fstream>
#include <sstream>

namespace zd::server {

namespace {

constexpr const char* codePrefix = "Код: ";

bool keepsReadable(unsigned char c)
{
    // "%" is not in the list, so it is escaped too and cannot be confused with an escape: "a/b"
    // becomes "a%2Fb", while "a%2Fb" becomes "a%252Fb".
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '@' || c == '.'
        || c == '_' || c == '+' || c == '-';
}

} // namespace

Outbox::Outbox(std::filesystem::path folder, ConsoleLog& log)
    : folder_(std::move(folder))
    , log_(log)
{
    std::filesystem::create_directories(folder_);
}

std::string Outbox::fileNameFor(const std::string& email)
{
    std::string name;
    // Unsigned, so that a byte of 0x80 or more prints as two hex digits; with the "%" and the
    // closing NUL that fills the four bytes of escaped.
    for (unsigned char c : email) {
        if (keepsReadable(c)) {
            name.push_back(static_cast<char>(c));
        } else {
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02X", c);
            name += escaped;
        }
    }
    if (name.empty() || name.size() > 200)
        name = crypto::sha256Hex(email);
    // The suffix keeps "." and ".." from ever being the whole name.
    return name + ".txt";
}

void Outbox::sendCode(const std::string& email, const std::string& subject, const std::string& code)
{
    std::ostringstream message;
    message << "Кому: " << email << "\n"
            << "Тема: " << subject << "\n\n"
            << codePrefix << code << "\n"
            << "Код действует 10 минут.\n";
    const auto path = folder_ / fileNameFor(email);
    {
        std::lock_guard lock(mutex_);
        writeFileAtomically(path, message.str());
    }
    log_.line("письмо с кодом для " + email + " записано в " + path.string());
}

std::string Outbox::lastCode(const std::string& email) const
{
    std::lock_guard lock(mutex_);
    std::ifstream file(folder_ / fileNameFor(email));
    std::string line;
    const std::string prefix = codePrefix;
    // A file that does not exist fails the first read, which leads to the empty result.
    while (std::getline(file, line)) {
        if (line.rfind(prefix, 0) == 0)
            return line.substr(prefix.size());
    }
    return {};
}

} // namespace zd::server
