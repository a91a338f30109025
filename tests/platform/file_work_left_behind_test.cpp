#include "platform/UserFileWork.h"
#include "support/AwaitTask.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QString>
#include <QTest>

#include <atomic>
#include <functional>
#include <latch>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

using namespace zd;

namespace {

// Work on a user's file whose read never comes back (a drive that stopped answering), until the
// test lets it: then it comes back with a whole result after all.
struct HeldRead {
    std::shared_ptr<std::latch> comesBack = std::make_shared<std::latch>(1);
    std::shared_ptr<std::atomic<bool>> undone = std::make_shared<std::atomic<bool>>(false);

    QCoro::Task<QString> start(FileWork::StopRequest stop)
    {
        return FileWork::runOnUserFiles([comesBack = comesBack] {
            comesBack->wait();
            return QStringLiteral("copy");
        }, stop, [undone = undone](const QString& copy) { *undone = copy == QStringLiteral("copy"); });
    }
};

// Neither a stop nor the program's end waits for such work: its task ends with Stopped while the
// read is still held, and the result it brings when it comes back is undone on its thread, never
// handed over. Work that comes back first hands its result over as usual.
TEST(FileWorkLeftBehind, AStopOrTheEndEndsTheTaskAtOnceAndTheLateResultIsUndone)
{
    const struct {
        const char* name;
        std::function<void(const FileWork::StopRequest&)> leave; // empty: the read comes back first
    } cases[] = {
        { "the read comes back first", {} },
        { "\"Отмена\"", [](const FileWork::StopRequest& stop) { FileWork::cancel(stop); } },
        { "the program's end", [](const FileWork::StopRequest&) { FileWork::finish(); } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HeldRead read;
        const FileWork::StopRequest stop;
        std::optional<QString> result;
        bool stopped = false;
        auto awaiting = [&]() -> QCoro::Task<> {
            QCoro::Task<QString> reading = read.start(stop);
            try {
                result = co_await reading;
            } catch (const FileWork::Stopped&) {
                stopped = true;
            }
        };
        QCoro::Task<> task = awaiting();
        if (c.leave) {
            c.leave(stop);
            QTRY_VERIFY(stopped);
            EXPECT_FALSE(result);
            read.comesBack->count_down();
            ASSERT_TRUE(FileWork::detail::waitForWorkLeftBehind(30000));
            EXPECT_TRUE(*read.undone);
        } else {
            read.comesBack->count_down();
            QTRY_VERIFY(result.has_value());
            EXPECT_EQ(*result, QStringLiteral("copy"));
            EXPECT_FALSE(*read.undone);
        }
        QCoreApplication::processEvents();
        EXPECT_FALSE(result && c.leave) << "a late result was handed over";
    }
}

// Pieces of work in one line of turns run one at a time in the order they were asked for, each
// on its own thread. One whose "Отмена" comes while it waits for its turn ends at once, runs
// never, and holds none of those after it; the line goes on when the piece held ends.
TEST(FileWorkTurns, PiecesRunInTheOrderAskedAndOneStoppedWhileWaitingHoldsNone)
{
    FileWork::Turns turns;
    std::mutex lock;
    std::vector<int> ran;
    const auto piece = [&](int number) {
        return [&, number] {
            const std::lock_guard locked(lock);
            ran.push_back(number);
        };
    };
    auto firstComesBack = std::make_shared<std::latch>(1);
    const FileWork::StopRequest stop;
    QCoro::Task<> first = FileWork::runOnUserFiles(turns.inTurn([&, firstComesBack] {
        firstComesBack->wait();
        piece(1)();
    }));
    QCoro::Task<> second = FileWork::runOnUserFiles(turns.inTurn(piece(2)), stop);
    QCoro::Task<> third = FileWork::runOnUserFiles(turns.inTurn(piece(3)));
    QCoro::Task<> fourth = FileWork::runOnUserFiles(turns.inTurn(piece(4)));

    FileWork::cancel(stop);
    EXPECT_THROW(test::awaitTask(std::move(second)), FileWork::Stopped);
    EXPECT_FALSE(third.isReady()) << "the third ran before the first ended";
    firstComesBack->count_down();
    test::awaitTask(std::move(first));
    test::awaitTask(std::move(third));
    test::awaitTask(std::move(fourth));
    ASSERT_TRUE(FileWork::detail::waitForWorkLeftBehind(30000));
    EXPECT_EQ(ran, (std::vector<int> { 1, 3, 4 }));
}

} // namespace
