#pragma once

#include "ServerContext.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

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
// Answers with the stored bytes of a record, streamed from its file (200, its type, nosniff, so a
// browser never reads it as anything else); false when the file is gone.
bool replyWithMedia(const ServerContext& context, const MediaRecord& record, httplib::Response& response);

// Keeps a new upload: the bytes go to a temporary file, the record to the database, and only then
// does the file take its name. A crash at any step leaves a temporary file, with or without its
// record, which sweepMediaLeftovers removes; a named file always has its record. Throws when the
// file or the record cannot be written, leaving neither.
void storeMedia(ServerContext& context, const MediaRecord& record, std::string_view bytes);

// Removes an upload: the record first, then the file, so that a crash in between leaves only a
// file without a record, which sweepMediaLeftovers removes.
void removeMedia(ServerContext& context, const std::string& id);

// Run at start: removes what interrupted uploads and removals left behind (temporary files,
// records whose file is missing, files without a record). A temporary file that another process
// is still writing is locked and stays, with its record. Returns how many items went.
int sweepMediaLeftovers(ServerContext& context);

} // namespace zd::server
