/*
 * Replaces a file in one step and reads one back whole. A write fills a sibling file first, and
 * the order write, fsync, close, rename keeps the final name from pointing at half-written bytes.
 * Failures surface as std::runtime_error.
 */
#include "FileUtil.h"

#include "Crypto.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace zd::server {

namespace {

[[noreturn]] void fail(const std::string& what, const std::filesystem::path& path)
{
    throw std::runtime_error(what + " " + path.string() + ": " + std::strerror(errno));
}

} // namespace

void writeFileAtomically(const std::filesystem::path& path, std::string_view bytes)
{
    // The sibling shares the target's directory because rename works only within one file system.
    // Six random bytes give twelve hex digits, so two writers of one path get separate temporary
    // files.
    const auto temporary = path.parent_path() / ("." + path.filename().string() + "." + crypto::randomHex(6) + ".tmp");
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        fail("cannot create", temporary);
    std::size_t written = 0;
    // A write may take fewer bytes than asked; the loop resumes after those taken.
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            ::close(fd);
            ::unlink(temporary.c_str());
            fail("cannot write", temporary);
        }
        written += static_cast<std::size_t>(n);
    }
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        ::unlink(temporary.c_str());
        fail("cannot write", temporary);
    }
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        ::unlink(temporary.c_str());
        fail("cannot replace", path);
    }
}

std::string readWholeFile(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        throw std::runtime_error("cannot read " + path.string());
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

} // namespace zd::server
