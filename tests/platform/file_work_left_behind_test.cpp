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
#include <optional>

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

} // namespace
