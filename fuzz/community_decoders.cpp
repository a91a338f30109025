// Feeds arbitrary bytes to every decoder of the community's replies: each either gives records or
// fails with DecodingError, never anything else; an attachment read back encodes to the same one.

#include "services/Cloud/CloudAccount.h"
#include "services/Community/CommunityRecords.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

template <class T>
void decode(const QByteArray& bytes)
{
    try {
        (void)zd::CloudAccount::decode<T>(bytes);
    } catch (const zd::DecodingError&) {
    }
}

void attachmentRoundTrip(const QByteArray& bytes)
{
    try {
        const auto attachment = zd::CloudAccount::decode<zd::CommunityAttachment>(bytes);
        const nlohmann::json encoded = attachment;
        if (encoded.get<zd::CommunityAttachment>() != attachment)
            std::abort();
    } catch (const zd::DecodingError&) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    decode<zd::BeatFeedReply>(bytes);
    decode<zd::CommunityFeed>(bytes);
    decode<zd::PeopleReply>(bytes);
    decode<zd::FriendsReply>(bytes);
    decode<zd::ConversationsReply>(bytes);
    decode<zd::MessagesReply>(bytes);
    decode<zd::LeaderboardReply>(bytes);
    decode<zd::ReportsReply>(bytes);
    decode<zd::VerifiedSalesReply>(bytes);
    decode<zd::XDiscoveryReply>(bytes);
    decode<zd::ConversationID>(bytes);
    decode<zd::TelegramStatus>(bytes);
    decode<zd::TelegramURL>(bytes);
    decode<zd::ProfileVisibilityReply>(bytes);
    attachmentRoundTrip(bytes);
    return 0;
}
