// Feeds arbitrary bytes to the reader of the account reply the profile editor takes into the
// account (PATCH "/me"), and checks that whatever it accepts is read again the same way from
// its own encoding.

#include "services/Cloud/CloudReplies.h"
#include "services/Cloud/WireFormat.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    try {
        const zd::UserReply reply = zd::wire::decode<zd::UserReply>(bytes);
        nlohmann::json encoded;
        zd::to_json(encoded, reply.user);
        const std::string text = nlohmann::json { { "user", encoded } }.dump();
        const zd::UserReply again = zd::wire::decode<zd::UserReply>(QByteArray::fromStdString(text));
        if (!(again.user == reply.user))
            std::abort();
    } catch (const zd::DecodingError&) {
    }
    return 0;
}
