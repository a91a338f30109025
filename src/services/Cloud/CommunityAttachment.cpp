/*
 * Converts the description of an uploaded file to and from JSON, with one reader serving both a
 * reply of its own and an attachment nested in a larger one, where the path differs.
 */
#include "services/Cloud/CommunityAttachment.h"

#include "services/Cloud/WireFormat.h"

namespace zd {

CommunityAttachment readCommunityAttachment(const nlohmann::json& json, const wire::Path& path)
{
    const wire::ObjectReader object(json, path);
    CommunityAttachment attachment;
    attachment.id = object.text("id");
    attachment.name = object.text("name");
    attachment.mime = object.text("mime");
    attachment.size = object.integer("size");
    return attachment;
}

void from_json(const nlohmann::json& json, CommunityAttachment& attachment)
{
    // Assigned after the read has succeeded, so a failure leaves `attachment` as it was.
    attachment = readCommunityAttachment(json, wire::Path {});
}

void to_json(nlohmann::json& json, const CommunityAttachment& attachment)
{
    json = { { "id", wire::text(attachment.id) },
             { "name", wire::text(attachment.name) },
             { "mime", wire::text(attachment.mime) },
             { "size", attachment.size } };
}

} // namespace zd
