// Two figures of the lead engine, each beside its baseline in the same run:
//
// 1. A 50-channel artist discovery against the stand-in server answering from recordings (one
//    search page naming 50 channels, their details, 50 upload pages): relay calls per second,
//    beside the throttle's 4 per second. Target: at least 0.95 of it.
// 2. The generator run's persist of 1,000 profiles into a store of 100,000 leads, beside
//    inserting and saving the same 1,000 leads with no duplicate test (median of several
//    alternating rounds). Target: within 2x.

#include "bench_support.h"
#include "models/LeadGeneratorModels.h"
#include "services/Cloud/CloudAccount.h"
#include "services/Leads/GeneratorRun.h"
#include "services/Leads/YouTubeLeadService.h"
#include "store/ModelContainer.h"
#include "store/ModelContext.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSaveFile>
#include <QTemporaryDir>

#include <nlohmann/json.hpp>

#include <cstdio>

using namespace zd;
using namespace zd::bench;

namespace {

// Both the number of recorded channels and the search limit, so a run has to find each one. The
// call count in discoveryFigures takes them as a single channel batch; check that sum before
// raising this.
constexpr int channelCount = 50;
// At most 9 keeps each upload dated before the recordings' own recordedAt: the ninth falls on
// 2025-01-09, a tenth would fall later than 2025-01-10T00:00. Video IDs leave room for 100 per
// channel.
constexpr int uploadsPerChannel = 8;
constexpr int storedLeads = 100'000;
constexpr int persistedProfiles = 1000;
constexpr int rounds = 7;

// The name of the search recording in writeRecordings starts with this word, so the two change
// together.
const QString style = QStringLiteral("benchmark");

// Zero padding to 17 digits gives 24 characters, the length of a real channel ID: 7 becomes
// UCbench00000000000000007. The "UC" start matters, since writeRecordings cuts two characters off
// to name the uploads playlist.
QString channelID(int i)
{
    return QStringLiteral("UCbench%1").arg(i, 17, 10, QLatin1Char('0'));
}

void writeJson(const QString& path, const nlohmann::json& document)
{
    // QSaveFile does not create missing folders, and most recordings go into subfolders.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw std::runtime_error("cannot write " + path.toStdString());
    // The result needs no test here: after a failed write commit() returns false and the target
    // stays as it was.
    file.write(QByteArray::fromStdString(document.dump()));
    if (!file.commit())
        throw std::runtime_error("cannot write " + path.toStdString());
}

// Recordings for one English search of the style: its first phrase names every channel, each
// a performing artist with recent releases and an address.
void writeRecordings(const QString& folder)
{
    nlohmann::json searchItems = nlohmann::json::array();
    nlohmann::json channels = nlohmann::json::array();
    for (int i = 0; i < channelCount; ++i) {
        const std::string id = channelID(i).toStdString();
        const std::string name = "Bench Artist " + std::to_string(i);
        searchItems.push_back({ { "snippet", { { "channelId", id }, { "title", name + " - Single (Official Video)" } } } });
        // The counts are strings because the YouTube API sends them so. The uploads ID swaps "UC"
        // for "UU" and must match the name of the playlist file written below, or the channel's
        // uploads would have no recording.
        channels.push_back({ { "id", id },
                             { "snippet",
                               { { "title", name },
                                 { "description", "Independent artist.\nBooking: artist" + std::to_string(i) + "@example.com" },
                                 { "thumbnails", nlohmann::json::object() } } },
                             { "statistics", { { "subscriberCount", "1200" }, { "videoCount", "20" } } },
                             { "contentDetails", { { "relatedPlaylists", { { "uploads", "UU" + id.substr(2) } } } } } });
        nlohmann::json uploads = nlohmann::json::array();
        for (int u = 0; u < uploadsPerChannel; ++u) {
            // Days run from 01 and need two digits: u = 0 gives 2025-01-01, u = 7 gives
            // 2025-01-08.
            const std::string date = "2025-01-" + std::string(u < 9 ? "0" : "") + std::to_string(u + 1) + "T10:00:00Z";
            // Video IDs stay unique across channels: channel 3, upload 5 is v305.
            uploads.push_back({ { "snippet", { { "title", name + " - Track " + std::to_string(u) + " (Official Audio)" } } },
                                { "contentDetails", { { "videoId", "v" + std::to_string(i * 100 + u) },
                                                      { "videoPublishedAt", date } } } });
        }
        writeJson(folder + "/playlistItems/UU" + QString::fromStdString(id.substr(2)) + ".json",
                  { { "recordedAt", "2025-01-10T00:00:00Z" }, { "items", uploads } });
    }
    writeJson(folder + "/search/benchmark-official-music-video.json", { { "items", searchItems } });
    // This page names no channel, so the channels all come from the search page above.
    writeJson(folder + "/search/results.json", { { "items", nlohmann::json::array() } });
    writeJson(folder + "/channels.json", { { "items", channels } });
}

// Relay calls per second of one discovery of `channelCount` channels.
int discoveryFigures(const QString& address)
{
    // Declared before the account, which gets a raw pointer to it through the environment; locals
    // die in reverse order, so the credentials outlive the account.
    MemoryCredentials credentials;
    CloudAccount::Environment environment;
    environment.baseUrl = address;
    environment.credentials = &credentials;
    CloudAccount account(environment);
    if (!signInSeed(account))
        return 1;

    ArtistSearchOptions options;
    options.style = style;
    options.limit = channelCount;
    int examined = 0;
    int candidates = 0;
    YouTubeLeadService service(account);
    QElapsedTimer timer;
    // The clock starts after sign-in, whose calls are not part of the figure.
    timer.start();
    // The lambda captures locals by reference, which holds because runToEnd waits here for the
    // discovery to end. `count` is a running total and replaces `examined`; a report without a
    // candidate moves that total but adds nothing to `candidates`.
    runToEnd(service.discoverArtists(options, QString(), [&](std::optional<ArtistCandidate> candidate, int count) -> QCoro::Task<> {
        examined = count;
        candidates += candidate ? 1 : 0;
        co_return;
    }));
    const double seconds = timer.nsecsElapsed() / 1e9;
    // One search (the first phrase names enough channels), one channel batch, one upload page each.
    const int calls = 1 + 1 + channelCount;
    // The call count is computed, not measured, so it is only right for a run that went through
    // all 50 channels and kept each one. A run that stopped early would otherwise show too high a
    // rate.
    if (examined != channelCount || candidates != channelCount) {
        std::fprintf(stderr, "the run examined %d channels and found %d candidates\n", examined, candidates);
        return 1;
    }
    // With 50 channels there are 52 calls: 13 s gives 4.0 per second and ratio 1.0, and the 0.95
    // target allows about 13.7 s.
    const double perSecond = calls / seconds;
    std::printf("discovery of %d channels: %d relay calls in %.2f s\n", channelCount, calls, seconds);
    std::printf("relay calls per second: %.3f (the throttle lets 4 through)\n", perSecond);
    std::printf("ratio %.3f\n", perSecond / 4.0);
    return 0;
}

// The round is part of the external ID, so no two rounds share one: round 3, profile 42 is
// UCpersist3x000042. The prefix also keeps these IDs apart from the UCstored ones of fillStore.
DiscoveredProfile profileFor(int round, int i)
{
    const QString id = QStringLiteral("UCpersist%1x%2").arg(round).arg(i, 6, 10, QLatin1Char('0'));
    return DiscoveredProfile { .name = QStringLiteral("Артист %1").arg(i),
                               .externalID = id,
                               .profileURL = QStringLiteral("https://www.youtube.com/channel/") + id,
                               .avatarURL = QStringLiteral("https://yt3.example/") + id,
                               .bio = QStringLiteral("Rapper and singer from Moscow. Booking: artist%1@example.com\n"
                                                     "https://instagram.com/artist%1 https://artist%1.example.com")
                                          .arg(i),
                               .followers = 1000 + i,
                               .contentCount = 40,
                               .lastActivityAt = std::nullopt,
                               .query = QStringLiteral("drill type beat"),
                               .sourceURL = QString() };
}

// Runs once, before any clock starts. The leads are saved together at the end, with autosave
// switched off by the caller.
void fillStore(ModelContext& context)
{
    for (int i = 0; i < storedLeads; ++i) {
        auto lead = GeneratedLead::create(QStringLiteral("Лид %1").arg(i), LeadProvider::YouTube,
                                          QStringLiteral("UCstored%1").arg(i, 16, 10, QLatin1Char('0')));
        lead->setEmail(QStringLiteral("lead%1@example.com").arg(i));
        lead->setBio(QStringLiteral("Stored lead number %1").arg(i));
        context.insert(lead);
    }
    context.save();
}

// The field values of the records the persist makes, computed before the clock starts.
using FieldValues = std::vector<Value>;

// Lets the real persist fill an empty store and reads each field back, so the baseline later
// stores the same content without paying for working it out. The time of that persist goes out
// through `emptyStoreMs`.
std::vector<FieldValues> plainLeads(ModelContext& scratch, const QList<DiscoveredProfile>& profiles, double& emptyStoreMs)
{
    QElapsedTimer timer;
    timer.start();
    runToEnd(GeneratorRun::persist(scratch, profiles, QStringLiteral("Битмейкеры из поиска"), QString(), QString(), 1000, 1000));
    // Taken before the fetch below, so reading the leads back is not counted.
    emptyStoreMs = timer.nsecsElapsed() / 1e6;
    std::vector<FieldValues> leads;
    for (const auto& made : scratch.fetch<GeneratedLead>()) {
        FieldValues values;
        // Values are pushed in field order, so a value's index is its field number; insertPlain
        // relies on that.
        for (int field = 0; field < GeneratedLead::FieldCount; ++field)
            values.push_back(made->value(field));
        leads.push_back(std::move(values));
    }
    return leads;
}

// The baseline: the same leads made, inserted and saved, with no text rules and no duplicate test.
void insertPlain(ModelContext& context, const std::vector<FieldValues>& leads)
{
    for (const FieldValues& values : leads) {
        // The empty texts are placeholders: the loop below overwrites the fields.
        auto lead = GeneratedLead::create(QString(), LeadProvider::YouTube, QString());
        for (int field = 0; field < GeneratedLead::FieldCount; ++field) {
            // The ID is left out so that each new lead keeps its own instead of taking over that
            // of the scratch lead it copies.
            if (field != GeneratedLead::f_id)
                lead->setValue(field, values[static_cast<std::size_t>(field)]);
        }
        context.insert(lead);
    }
    // One save for the whole batch, inside the caller's timing.
    context.save();
}

// Both sides write to the same large store in turn, so they meet it at nearly the same size. If
// all profiles are stored, it grows by 2,000 leads a round, from 100,000 to 114,000 after seven.
int persistFigures(const QString& folder)
{
    ModelContainer container(librarySchema(), folder + QStringLiteral("/Library.store"));
    ModelContext& context = container.mainContext();
    // Keeps a background save from landing inside a timed stretch; the saves are then the explicit
    // ones.
    context.setAutosaveEnabled(false);
    fillStore(context);

    std::vector<double> persists;
    std::vector<double> plains;
    std::vector<double> emptyStores;
    for (int round = 0; round < rounds; ++round) {
        QList<DiscoveredProfile> profiles;
        QList<DiscoveredProfile> others;
        for (int i = 0; i < persistedProfiles; ++i) {
            // Even numbers go to the persist and odd ones to the baseline: round 3 uses 6 and 7.
            // Neither side then meets an external ID the other has stored.
            profiles.push_back(profileFor(2 * round, i));
            others.push_back(profileFor(2 * round + 1, i));
        }
        // A new file each round, since a scratch store with earlier leads would be neither empty
        // nor limited to this round's leads.
        ModelContainer scratch(librarySchema(), folder + QStringLiteral("/Scratch%1.store").arg(round));
        scratch.mainContext().setAutosaveEnabled(false);
        double emptyStore = 0;
        const auto leads = plainLeads(scratch.mainContext(), others, emptyStore);
        emptyStores.push_back(emptyStore);

        // Profiles and baseline values are ready by now, so the clock covers only the persist.
        QElapsedTimer timer;
        timer.start();
        runToEnd(GeneratorRun::persist(context, profiles, QStringLiteral("Битмейкеры из поиска"),
                                       QStringLiteral("drill type beat"), QString(), 1000, 1000));
        persists.push_back(timer.nsecsElapsed() / 1e6);

        timer.restart();
        insertPlain(context, leads);
        plains.push_back(timer.nsecsElapsed() / 1e6);
    }
    // The median keeps one slow round, such as a disk stall, from moving the figure.
    const double persist = median(persists);
    const double plain = median(plains);
    std::printf("persist of %d profiles into %d leads: %8.1f ms (median of %d)\n", persistedProfiles, storedLeads, persist,
                rounds);
    std::printf("(the same persist into an empty store: %8.1f ms)\n", median(emptyStores));
    std::printf("making, inserting and saving the same leads: %8.1f ms (median of %d)\n", plain, rounds);
    std::printf("ratio %.2f\n", persist / plain);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir home;
    useOwnHome(home);
    QCoreApplication app(argc, argv);

    QTemporaryDir recordings;
    // Written before the server starts, so it finds the recordings complete.
    writeRecordings(recordings.path());
    QTemporaryDir serverData;
    {
        // The block ends the server before the persist figures, so it takes no processor time from
        // them.
        Server server(serverData.path(), { "--youtube-recordings", recordings.path() });
        // A failed discovery ends the program with its status, and the persist part is not run.
        if (const int status = discoveryFigures(server.address()))
            return status;
    }
    // Outlives the stores inside it: persistFigures closes its containers on return, before this
    // folder is removed.
    QTemporaryDir store;
    return persistFigures(store.path());
}
