// Judges arbitrary channels with the artist rules: no crash; a candidate always scores 55 to 100,
// lists at most eight titles and has evidence that survives its stored form.
// The code under test is compiled into this target, not taken from zd_core, so that
// libFuzzer's coverage instrumentation reaches it.
#include "services/Leads/ArtistDiscovery.cpp"
#include "services/Leads/LeadIntelligence.cpp"
#include "services/Leads/PublishedContacts.cpp"
#include "services/Leads/StoredJson.cpp"

#include "artist_channel_input.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QDateTime now(QDate(2025, 1, 15), QTime(12, 0), Qt::UTC);
    const zd::fuzzing::ArtistChannelInput input = zd::fuzzing::readArtistChannel(
        QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)), now);

    const std::optional<zd::ArtistCandidate> candidate
        = zd::ArtistDiscovery::evaluate(input.profile, input.uploads, input.options, now);
    if (!candidate)
        return 0;
    if (candidate->score < 55 || candidate->score > 100 || candidate->evidence.recentTitles.size() > 8)
        std::abort();
    if (zd::ArtistEvidence::decode(candidate->evidence.encode()) != candidate->evidence)
        std::abort();
    return 0;
}
