// Decodes a 20,000-post forum feed (two attachments per post) into the community's records and,
// alternating with it in the same run, parses the same bytes with nlohmann::json alone: the floor
// any decoder pays. Prints both medians and the ratio. Goal: the records within 2x of the parse.

#include "services/Cloud/CloudAccount.h"
#include "services/Community/CommunityRecords.h"

#include <QByteArray>
#include <QElapsedTimer>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int postCount = 20'000;
// An odd count gives the median a true middle sample: with 11 rounds it is index 5 of the sorted
// times.
constexpr int rounds = 11;

QByteArray makeFeed()
{
    nlohmann::json posts = nlohmann::json::array();
    for (int i = 0; i < postCount; ++i) {
        const std::string n = std::to_string(i);
        nlohmann::json attachments = nlohmann::json::array();
        for (int a = 0; a < 2; ++a)
            attachments.push_back({ { "id", "0123456789abcdef0123456789ab" + n.substr(0, 4) + std::to_string(a) },
                                    { "name", "обложка трека " + n + (a ? ".png" : ".pdf") },
                                    { "mime", a ? "image/png" : "application/pdf" },
                                    { "size", 10'000 + i } });
        // The fields vary with i so the feed is not one repeated record: posts 0, 3, 6 and so on
        // carry a link and the rest an empty one, and odd posts get a fractional createdAt, such
        // as 1700000001000.5 for post 1.
        posts.push_back({ { "id", "post-" + n },
                          { "text", "Привет всем! Делюсь новым битом, жду отзывов " + n },
                          { "link", i % 3 ? "" : "https://example.com/" + n },
                          { "name", "Продюсер " + n },
                          { "authorID", "user-" + std::to_string(i % 500) },
                          { "createdAt", 1.7e12 + i * 1000.5 },
                          { "attachments", attachments } });
    }
    return QByteArray::fromStdString(nlohmann::json { { "posts", posts } }.dump());
}

// The result stays in a local until the elapsed time has been read, so destroying the 20,000
// records or the JSON tree is not counted. Work must therefore return what it builds.
template <class Work>
double secondsOf(Work&& work)
{
    QElapsedTimer timer;
    timer.start();
    const auto made = work();
    return timer.nsecsElapsed() / 1e9;
}

// Takes a copy, so sorting leaves the caller's samples in round order. The list must not be empty;
// an even count would give the upper of the two middle values.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main()
{
    const QByteArray feed = makeFeed();
    std::vector<double> records;
    std::vector<double> parse;
    std::size_t decoded = 0;
    for (int round = 0; round < rounds; ++round) {
        records.push_back(secondsOf([&] {
            auto reply = zd::CloudAccount::decode<zd::CommunityFeed>(feed);
            decoded = reply.posts.size();
            return reply;
        }));
        parse.push_back(secondsOf([&] { return nlohmann::json::parse(feed.constBegin(), feed.constEnd()); }));
    }
    // Each round overwrites the count, so this checks the last decode, and a mismatch ends the run
    // before any ratio is printed.
    if (decoded != static_cast<std::size_t>(postCount)) {
        std::fprintf(stderr, "decoded %zu posts, expected %d\n", decoded, postCount);
        return 1;
    }
    const double ours = median(records);
    const double floor = median(parse);
    std::printf("feed: %d posts, %.1f MB\n", postCount, feed.size() / 1e6);
    std::printf("records (CommunityFeed): %.1f ms\n", ours * 1000);
    std::printf("nlohmann::json::parse:   %.1f ms\n", floor * 1000);
    // Both medians are in seconds, so the units cancel. The goal is not enforced: the exit code is
    // 0 whatever the ratio.
    std::printf("ratio %.2f\n", ours / floor);
    return 0;
}
