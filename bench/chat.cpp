// The general chat with 10,000 messages, against plain Qt in the same run:
//  1. First show: our model filled with the messages, laid out, and the visible rows painted
//     (bubbles, names, times, avatars), beside a plain QListView over a QStringListModel of the
//     same 10,000 texts, laid out and painted the same way. Goal: within 3x.
//  2. A poll that brings the same list: the reply decoded, put in display order and handed to the
//     shown list (which must change nothing), beside decoding that reply alone. Goal: within 1.5x.
// Rounds alternate ours and the baseline; medians are printed, then "ratio <number>" per pair.

#include "bench_support.h"

#include "services/Cloud/CloudAccount.h"
#include "services/Community/CommunityRecords.h"
#include "ui/design/ImageLoader.h"
#include "ui/features/Community/ChatListView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QListView>
#include <QStringListModel>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <memory>
#include <vector>

namespace {

constexpr int messageCount = 10'000;
constexpr int rounds = 7;
const QSize windowSize(760, 620);

QByteArray makeReply()
{
    nlohmann::json posts = nlohmann::json::array();
    // Newest first, as the server lists the forum.
    for (int i = messageCount - 1; i >= 0; --i) {
        const std::string n = std::to_string(i);
        std::string text = "Сообщение " + n + ": делюсь новым битом, жду отзывов и идей для коллаборации";
        if (i % 7 == 0)
            text += ". Второе предложение подлиннее, чтобы пузырь занял несколько строк в ленте чата.";
        posts.push_back({ { "id", "post-" + n },
                          { "text", text },
                          { "link", "" },
                          { "name", "Продюсер " + std::to_string(i % 300) },
                          { "authorID", "user-" + std::to_string(i % 300) },
                          { "createdAt", 1.7e12 + i * 60000.0 },
                          { "attachments", nlohmann::json::array() } });
    }
    return QByteArray::fromStdString(nlohmann::json { { "posts", posts } }.dump());
}

std::vector<zd::ui::ChatRow> displayRows(const QByteArray& reply)
{
    zd::CommunityFeed feed = zd::CloudAccount::decode<zd::CommunityFeed>(reply);
    std::vector<zd::ui::ChatRow> rows;
    rows.reserve(feed.posts.size());
    for (auto it = feed.posts.rbegin(); it != feed.posts.rend(); ++it)
        rows.push_back(zd::ui::ChatRow::from(*it));
    return rows;
}

double msSince(const QElapsedTimer& timer) { return timer.nsecsElapsed() / 1e6; }

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    zd::bench::MemoryCredentials credentials;
    zd::CloudAccount::Environment environment;
    environment.baseUrl = QStringLiteral("http://127.0.0.1:9");
    environment.credentials = &credentials;
    zd::CloudAccount account(environment);
    // Avatars are asked for but never arrive: the benchmark measures the list, not the network.
    zd::ui::ImageLoader::Environment quiet;
    quiet.fetch = [](QUrl) -> QCoro::Task<QByteArray> { co_return QByteArray(); };
    zd::ui::ImageLoader loader(quiet);

    const QByteArray reply = makeReply();
    const std::vector<zd::ui::ChatRow> rows = displayRows(reply);
    QStringList texts;
    for (const zd::ui::ChatRow& row : rows)
        texts << row.text;

    zd::ui::ChatListView::Look look;
    look.avatars = true;
    look.sideGap = 60;
    look.padding = 12;

    std::vector<double> oursShow, plainShow, oursPoll, plainPoll;
    for (int round = 0; round < rounds; ++round) {
        {
            QElapsedTimer timer;
            timer.start();
            zd::ui::ChatListView list(account, look, nullptr, &loader);
            list.resize(windowSize);
            list.show();
            list.showRows(rows);
            const QPixmap painted = list.grab();
            oursShow.push_back(msSince(timer));
            if (!list.showsBottom() || painted.isNull()) {
                std::fprintf(stderr, "the chat did not open at its newest message\n");
                return 1;
            }

            // The poll: the same list again, handed to the list on screen.
            timer.restart();
            list.showRows(displayRows(reply));
            oursPoll.push_back(msSince(timer));
        }
        {
            QElapsedTimer timer;
            timer.start();
            QListView list;
            QStringListModel model;
            list.setModel(&model);
            list.resize(windowSize);
            list.show();
            model.setStringList(texts);
            list.doItemsLayout();
            list.scrollToBottom();
            const QPixmap painted = list.grab();
            plainShow.push_back(msSince(timer));
            if (painted.isNull())
                return 1;

            timer.restart();
            const zd::CommunityFeed decoded = zd::CloudAccount::decode<zd::CommunityFeed>(reply);
            plainPoll.push_back(msSince(timer));
            if (decoded.posts.size() != static_cast<std::size_t>(messageCount))
                return 1;
        }
    }

    const double show = zd::bench::median(oursShow);
    const double showFloor = zd::bench::median(plainShow);
    const double poll = zd::bench::median(oursPoll);
    const double pollFloor = zd::bench::median(plainPoll);
    std::printf("general chat: %d messages, reply %.1f MB\n", messageCount, reply.size() / 1e6);
    std::printf("first show, ChatListView (fill, layout, paint):  %.1f ms\n", show);
    std::printf("first show, plain QListView of the texts:        %.1f ms\n", showFloor);
    std::printf("ratio %.2f\n", show / showFloor);
    std::printf("same-list poll, decode + hand to the list:       %.1f ms\n", poll);
    std::printf("decoding the reply alone:                        %.1f ms\n", pollFloor);
    std::printf("ratio %.2f\n", poll / pollFloor);
    return 0;
}
