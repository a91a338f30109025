// Feeds arbitrary bytes to the strict readers of the workspace document and of its reply, and
// checks that whatever they accept encodes to bytes that read back to the same document.

#include "services/Cloud/CloudWorkspace.h"
#include "services/Cloud/WireFormat.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>

namespace {

void expectStable(const zd::CloudWorkspace& workspace)
{
    QByteArray encoded;
    try {
        encoded = workspace.encoded();
    } catch (const zd::EncodingError&) {
        std::abort();   // decoded values are finite numbers; nothing read can be unwritable
    }
    const zd::CloudWorkspace again = zd::CloudWorkspace::decode(encoded);
    if (!(again == workspace) || again.encoded() != encoded)
        std::abort();
    for (const zd::CloudLead& lead : workspace.contacts)
        (void)zd::wire::parseUuid(lead.id);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    try {
        expectStable(zd::CloudWorkspace::decode(bytes));
    } catch (const zd::DecodingError&) {
    }
    try {
        const zd::WorkspaceReply reply = zd::WorkspaceReply::decode(bytes);
        expectStable(reply.data);
        (void)zd::WorkspaceReply::decode(reply.body());
    } catch (const zd::DecodingError&) {
    }
    return 0;
}
