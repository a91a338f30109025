// Judges arbitrary channels with the artist rules: no crash; a candidate always scores 55 to 100,
// lists at most eight titles and has evidence that survives its stored form.
// The code under test is compiled into this target, not taken from zd_core, so that
// libFuzzer's coverage instrumentation reaches it.
#include "services/Leads/ArtistDiscovery.cpp"
#include "services/Leads/LeadIntelligence.cpp"
#include "services/Leads/PublishedContacts.cpp"
#include "services/Leads/StoredJson.cpp"

#include <fuzzer/FuzzedDataProvider.h>


#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

QString text(FuzzedDataProvider& input, std::size_t length)
{
    return QString::fromStdString(input.ConsumeRandomLengthString(length));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider input(data, size);
    const QDateTime now(QDate(2025, 1, 15), QTime(12, 0), Qt::UTC);

    zd::ArtistSearchOptions options;
    options.days = input.ConsumeIntegralInRange<int>(-10, 4000);
    options.maxFollowers = input.ConsumeIntegral<qint64>();
    options.emailOnly = input.ConsumeBool();

    zd::DiscoveredProfile profile;
    profile.name = text(input, 80);
    profile.profileURL = QStringLiteral("https://www.youtube.com/channel/UC") + text(input, 24);
    if (input.ConsumeBool())
        profile.followers = input.ConsumeIntegral<qint64>();

    QList<zd::ArtistUpload> uploads;
    const int count = input.ConsumeIntegralInRange<int>(0, 12);
    for (int i = 0; i < count; ++i) {
        zd::ArtistUpload upload;
        upload.title = text(input, 100);
        upload.videoID = text(input, 11);
        if (input.ConsumeBool())
            upload.publishedAt = now.addSecs(input.ConsumeIntegralInRange<qint64>(-400LL * 86400, 86400));
        uploads.push_back(upload);
    }
    profile.bio = QString::fromStdString(input.ConsumeRemainingBytesAsString());

    const std::optional<zd::ArtistCandidate> candidate = zd::ArtistDiscovery::evaluate(profile, uploads, options, now);
    if (!candidate)
        return 0;
    if (candidate->score < 55 || candidate->score > 100 || candidate->evidence.recentTitles.size() > 8)
        std::abort();
    if (zd::ArtistEvidence::decode(candidate->evidence.encode()) != candidate->evidence)
        std::abort();
    return 0;
}
