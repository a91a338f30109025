// Feeds arbitrary bytes to the decoder of the server's beat-request list: it either gives a reply
// whose every post has its three texts, or fails with DecodingError, never anything else.

#include "services/Cloud/CloudAccount.h"
#include "services/Community/CommunityRecords.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    try {
        const zd::XDiscoveryReply reply = zd::CloudAccount::decode<zd::XDiscoveryReply>(bytes);
        for (const zd::XDiscoveryPost& post : reply.posts) {
            // A decoded text is never a null string: a missing member fails the whole reply.
            if (post.id.isNull() || post.text.isNull() || post.url.isNull())
                std::abort();
        }
    } catch (const zd::DecodingError&) {
    }
    return 0;
}
