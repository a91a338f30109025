#pragma once

#include "ServerContext.h"

#include <filesystem>
#include <optional>
#include <string>

namespace zd::server {

// One uploaded file as the media table records it. The bytes live in media/<id>.
struct MediaRecord {
    std::string id;
    std::string ownerId;
    std::string name;
    std::string mime;
    long long size = 0;
    std::string purpose;  // "attachment" or "avatar"
};

std::filesystem::path mediaFolder(const ServerContext& context);
// Ids are ours (32 random hex characters); anything else never reaches the file system.
bool isMediaId(const std::string& id);
// The record of an id; none for an unknown id or one that is no media id.
std::optional<MediaRecord> findMedia(ServerContext& context, const std::string& id);
// The stored bytes of a record; none when the file is gone.
std::optional<std::string> readMediaBytes(const ServerContext& context, const MediaRecord& record);

} // namespace zd::server
