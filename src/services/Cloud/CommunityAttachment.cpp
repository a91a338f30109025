#include "services/Cloud/CommunityAttachment.h"

#include "services/Cloud/WireFormat.h"

namespace zd {

void from_json(const nlohmann::json& json, CommunityAttachment& attachment)
{
    const wire::ObjectReader object(json, wire::Path {});
    attachment.id = object.text("id");
    attachment.name = object.text("name");
    attachment.mime = object.text("mime");
    attachment.size = object.integer("size");
}

} // namespace zd
