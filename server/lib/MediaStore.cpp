#include "MediaStore.h"

#include "FileUtil.h"

#include <SQLiteCpp/Statement.h>

#include <regex>
#include <stdexcept>

namespace zd::server {

std::filesystem::path mediaFolder(const ServerContext& context) { return context.dataPath("media"); }

bool isMediaId(const std::string& id)
{
    static const std::regex pattern("[0-9a-f]{32}");
    return std::regex_match(id, pattern);
}

std::optional<MediaRecord> findMedia(ServerContext& context, const std::string& id)
{
    if (!isMediaId(id))
        return std::nullopt;
    return context.db.locked([&](SQLite::Database& db) -> std::optional<MediaRecord> {
        SQLite::Statement query(db, "SELECT id, owner_id, name, mime, size, purpose FROM media WHERE id = ?");
        query.bind(1, id);
        if (!query.executeStep())
            return std::nullopt;
        return MediaRecord { query.getColumn(0).getString(), query.getColumn(1).getString(),
                             query.getColumn(2).getString(), query.getColumn(3).getString(),
                             query.getColumn(4).getInt64(), query.getColumn(5).getString() };
    });
}

std::optional<std::string> readMediaBytes(const ServerContext& context, const MediaRecord& record)
{
    try {
        return readWholeFile(mediaFolder(context) / record.id);
    } catch (const std::runtime_error&) {
        return std::nullopt;
    }
}

} // namespace zd::server
