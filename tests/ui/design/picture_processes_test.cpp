#include "support/PictureFixtures.h"
#include "support/PictureProcesses.h"
#include "ui/design/PictureDecoder.h"
#include "ui/design/PictureDecoderWire.h"

#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <optional>
#include <thread>

using namespace zd;
using namespace zd::ui;
namespace Processes = zd::test::PictureProcesses;
using Outcome = PictureDecoder::Outcome;

namespace {

const PictureDecoder::Origin photoHost = PictureDecoder::Origin::ofAddress(QUrl(QStringLiteral("https://photos.example/")));

QByteArray photo()
{
    QImage image(300, 200, QImage::Format_RGB32);
    image.fill(QColor(30, 160, 60));
    return test::encodedPicture(image, "JPEG");
}

Outcome readPhoto()
{
    return PictureDecoder::read(photo(), PictureReader::Shape::Fit, QSize(64, 64), photoHost).outcome;
}

std::vector<pid_t> pidsOf(const std::vector<Processes::Seen>& processes)
{
    std::vector<pid_t> pids;
    for (const Processes::Seen& process : processes)
        pids.push_back(process.pid);
    return pids;
}

std::vector<Processes::Seen> readers()
{
    std::vector<Processes::Seen> found = Processes::all();
    std::erase_if(found, [](const Processes::Seen& process) { return process.helper; });
    return found;
}

// Whether a process reading a picture spins (the loop marker's).
bool spinning()
{
    const std::vector<Processes::Seen> found = readers();
    return std::any_of(found.begin(), found.end(), [](const Processes::Seen& p) { return p.state == 'R'; });
}

// Whether every process waits for a picture: asleep on its socket, or stopped by the program after
// the picture it read.
bool allWaiting(const std::vector<Processes::Seen>& processes)
{
    return !processes.empty() && std::all_of(processes.begin(), processes.end(), [](const Processes::Seen& p) {
        return p.state == 'S' || p.state == 'T';
    });
}

// A stand-in for the helper that writes `said` to the program, sleeps `seconds` and then becomes
// the helper, for the tests with a short deadline (a picture's wait of a second); the helper and
// deadline as they were afterwards. Its sleep outlives the stand-in when it is killed: it keeps
// none of the test's output open.
class StandInHelper {
public:
    StandInHelper(const QByteArray& said, int seconds)
    {
        const QString saying = folder_.filePath(QStringLiteral("said"));
        QFile words(saying);
        if (!words.open(QIODevice::WriteOnly) || words.write(said) != said.size())
            return;
        words.close();
        const QString path = folder_.filePath(QStringLiteral("stand-in-helper"));
        QFile script(path);
        if (!script.open(QIODevice::WriteOnly))
            return;
        script.write("#!/bin/sh\ncat \"" + QFile::encodeName(saying) + "\"\nsleep " + QByteArray::number(seconds)
                     + " 2>/dev/null\nexec \"" ZD_PICTURE_DECODER_EXECUTABLE "\" \"$@\"\n");
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        PictureDecoder::setProgram(path);
        PictureDecoder::setDeadline(std::chrono::milliseconds(250));
    }
    ~StandInHelper() { restore(); }

    void restore()
    {
        PictureDecoder::setProgram(QStringLiteral(ZD_PICTURE_DECODER_EXECUTABLE));
        PictureDecoder::setDeadline(std::nullopt);
    }

private:
    QTemporaryDir folder_;
};

} // namespace

// Pictures' processes stopped (SIGSTOP, as a debugger does), with or without their helper, hold no
// picture: a stopped process that has read none is passed over and ended (one that read a picture
// waits stopped anyway, and is continued for its next), a stopped helper is started again, and
// each of the next pictures reads. A stopped process was handed the next
// picture, which waited its whole deadline and came back empty; with the helper stopped, each
// picture after the processes forked ahead waited a minute.
TEST(PictureProcesses, StoppedProcessesAndTheirHelperHoldNoPicture)
{
    for (const bool helperToo : { false, true }) {
        SCOPED_TRACE(helperToo ? "the processes and the helper" : "the processes");
        PictureDecoder::finish();
        ASSERT_EQ(readPhoto(), Outcome::Read);
        // The process that read it and the one forked ahead wait for their next pictures.
        QTRY_VERIFY(readers().size() >= 2 && allWaiting(readers()));
        std::vector<Processes::Seen> stopped = helperToo ? Processes::all() : readers();
        Processes::signal(stopped, SIGSTOP);
        const auto resume = qScopeGuard([&stopped] { Processes::signal(stopped, SIGCONT); });
        QTRY_VERIFY(std::all_of(stopped.begin(), stopped.end(),
                                [](const Processes::Seen& p) { return Processes::state(p.pid) == 'T'; }));
        for (int picture = 0; picture < 3; ++picture)
            EXPECT_EQ(readPhoto(), Outcome::Read) << "picture " << picture;
    }
    PictureDecoder::finish();
}

// A helper that says nothing (a stand-in that sleeps before it becomes the helper) holds each
// picture to its deadline and no longer: each comes back empty though the helper would answer
// later. Every picture waited a minute, so the stand-in's answer came in time for the first.
TEST(PictureProcesses, ASilentHelperHoldsEachPictureToItsDeadline)
{
    StandInHelper silent({}, 20);
    PictureDecoder::finish();
    for (int picture = 0; picture < 2; ++picture)
        EXPECT_EQ(readPhoto(), Outcome::Failed) << "picture " << picture;
    silent.restore();
    EXPECT_EQ(readPhoto(), Outcome::Read);
}

// A helper that has said it is starting and takes longer than a picture's wait to load (a busy
// machine) costs the pictures asked for meanwhile nothing: they wait for its start, then each has
// its own wait. The first picture came back empty at its deadline while the helper was loading.
TEST(PictureProcesses, AHelperStillStartingCostsNoPicture)
{
    // Longer than the picture's wait of a second, far within the start's allowance.
    const StandInHelper starting(QByteArray(reinterpret_cast<const char*>(&PictureDecoderWire::startedMagic),
                                            sizeof PictureDecoderWire::startedMagic),
                                 3);
    PictureDecoder::finish();
    std::optional<Outcome> first;
    std::thread reading([&first] { first = readPhoto(); });
    EXPECT_EQ(readPhoto(), Outcome::Read);
    reading.join();
    EXPECT_EQ(first, std::optional<Outcome>(Outcome::Read));
    EXPECT_EQ(readPhoto(), Outcome::Read);
    PictureDecoder::finish();
}

// Killing the process that reads a picture and those waiting for pictures (and the helper too)
// loses that picture alone: the next one is read by a process forked for it, from a helper started
// again where it went. The processes forked ahead had gone with the killing, and the next picture
// tried them and came back empty.
TEST(PictureProcesses, AKilledProcessLosesOnlyThePictureItHeld)
{
    // The picture caught in its loop is ended by the killing, not by its deadline.
    const test::SlowPictureHooks slowHooks;
    for (const bool helperToo : { false, true }) {
        SCOPED_TRACE(helperToo ? "the processes and the helper" : "the processes");
        ASSERT_EQ(readPhoto(), Outcome::Read);
        std::optional<Outcome> looped;
        std::thread looping([&looped] {
            looped = PictureDecoder::read(QByteArray(PictureDecoderWire::loopMarker), PictureReader::Shape::Fit,
                                          QSize(64, 64), photoHost)
                         .outcome;
        });
        // Its process spins.
        QTRY_VERIFY(spinning());
        const std::vector<Processes::Seen> killed = helperToo ? Processes::all() : readers();
        Processes::signal(killed, SIGKILL);
        QTRY_VERIFY(Processes::ended(pidsOf(killed)));
        looping.join();
        EXPECT_EQ(looped, std::optional<Outcome>(Outcome::Failed));
        EXPECT_EQ(readPhoto(), Outcome::Read);
    }
}

// Bursts of pictures, more at once than are decoded at once, leave the processes the pool keeps
// and no more: those that read them wait for the next burst, with one forked ahead. A process taken
// and not given back must not be counted for ever (no process would be forked ahead again), nor a
// process given back be lost or kept beside too many others.
TEST(PictureProcesses, BurstsOfPicturesLeaveTheProcessesKeptAndNoMore)
{
    PictureDecoder::finish();
    constexpr int atOnce = PictureDecoder::largeAtOnce + PictureDecoder::keptForSmall + 4;
    for (int burst = 0; burst < 4; ++burst) {
        std::vector<std::thread> threads;
        std::atomic<int> read = 0;
        for (int i = 0; i < atOnce; ++i)
            threads.emplace_back([&read] {
                if (readPhoto() == Outcome::Read)
                    ++read;
            });
        for (std::thread& thread : threads)
            thread.join();
        EXPECT_EQ(read, atOnce) << "burst " << burst;
        QTRY_VERIFY(allWaiting(readers()));
        EXPECT_LE(readers().size(), size_t(PictureDecoder::processesKept)) << "burst " << burst;
    }
    QTRY_COMPARE(readers().size(), size_t(PictureDecoder::processesKept));
    PictureDecoder::finish();
}
