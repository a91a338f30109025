// Feeds arbitrary text to the artist evidence reader: no crash, and whatever it reads survives its
// own stored form byte for byte.
// The code under test is compiled into this target, not taken from zd_core, so that
// libFuzzer's coverage instrumentation reaches it.
#include "services/Leads/ArtistDiscovery.cpp"
#include "services/Leads/LeadIntelligence.cpp"
#include "services/Leads/PublishedContacts.cpp"
#include "services/Leads/StoredJson.cpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const std::optional<zd::ArtistEvidence> evidence = zd::ArtistEvidence::decode(text);
    if (!evidence)
        return 0;
    const QString stored = evidence->encode();
    const std::optional<zd::ArtistEvidence> again = zd::ArtistEvidence::decode(stored);
    if (!again || *again != *evidence || again->encode() != stored)
        std::abort();
    return 0;
}
