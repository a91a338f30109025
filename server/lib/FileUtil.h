#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace zd::server {

// Writes the bytes to a temporary file beside `path` and renames it over `path`, so a reader sees
// the old file or the new one, never a part. Files are readable by their owner only.
void writeFileAtomically(const std::filesystem::path& path, std::string_view bytes);

// The whole file; throws std::runtime_error when it cannot be read.
std::string readWholeFile(const std::filesystem::path& path);

} // namespace zd::server
