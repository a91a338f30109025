// Feeds arbitrary bytes to the reader of the administration's account pages: it accepts a page or
// refuses it with DecodingError, and a page it accepts holds only whole accounts.

#include "services/Admin/AdminReplies.h"
#include "services/Cloud/WireFormat.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    try {
        const zd::AdminUsersReply page = zd::wire::decode<zd::AdminUsersReply>(bytes);
        for (const zd::CloudUser& user : page.users)
            (void)zd::roleLabel(user.role);
    } catch (const zd::DecodingError&) {
    }
    return 0;
}
