/*
 * Drives AudioPlayerService through play, pause, seek, skip, stop and volume changes, mostly on
 * fake files and a fake timer that moves only when a test fires it. The usual path is to toggle a
 * file, change the fake engine's state, fire a tick and then compare what the service reports with
 * what the engine was told. The service learns of elapsed time and of a file's end on a tick, so a
 * test sets the engine first and fires second. The last tests run the FFmpeg engine and the real
 * timer on WAV files written to a temporary folder.
 */
#include "support/AudioFixtures.h"
#include "support/AudioPlayerFakes.h"

#include "platform/ffmpeg/FfmpegAudioEngine.h"
#include "services/Music/AudioPlayerService.h"

#include <QAudioDevice>
#include <QMediaDevices>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

using namespace zd;
using zd::test::FakePlayer;

namespace {

const QString kBeat = QStringLiteral("/library/Beats/Ночной бит.wav");
const QString kLoop = QStringLiteral("/library/Loops/loop.flac");
// Not added to the fake library by the fixture, so toggling it is how these tests get a failed
// open.
const QString kBroken = QStringLiteral("/library/Beats/notes.wav");

// Holds a fresh player for each test with two known files of 60 and 8 seconds. The lengths make
// positions easy to convert: 15 seconds of the beat is progress 0.25, and 12 seconds is 0.2.
class AudioPlayerServiceTest : public ::testing::Test {
protected:
    AudioPlayerServiceTest()
    {
        p.library.add(kBeat, 60);
        p.library.add(kLoop, 8);
    }
    AudioPlayerService& player() { return p.service; }
    // Call it only after the path has been toggled: the tests dereference the result without a
    // check.
    std::shared_ptr<test::FakeEngineState> engine(const QString& path) { return p.library.last(path); }

    // Lets the fake file play on to a time and lets the timer see it.
    void playTo(const QString& path, double seconds)
    {
        // The clock has to move before the tick. A tick fired first would report the old position.
        engine(path)->currentTime = seconds;
        p.fire();
    }

    FakePlayer p;
};

// These defaults are relied on further down: the title is the prompt shown again after stop, and
// 0.8 is the volume handed to the first engine.
TEST_F(AudioPlayerServiceTest, StartsIdleWithTheDefaults)
{
    EXPECT_FALSE(player().playingPath().has_value());
    EXPECT_FALSE(player().isPlaying());
    EXPECT_EQ(player().progress(), 0);
    EXPECT_EQ(player().duration(), 0);
    EXPECT_DOUBLE_EQ(player().volume(), 0.8);
    EXPECT_EQ(player().error(), QString());
    EXPECT_EQ(player().title(), QStringLiteral("Выбери трек"));
    EXPECT_FALSE(player().isTimerRunning());
}

// Pausing keeps the engine and its position, so a resume goes on from 15 seconds instead of
// opening the file again.
TEST_F(AudioPlayerServiceTest, TogglingTheSamePathPausesAndResumesWhereItStopped)
{
    player().toggle(kBeat);
    auto beat = engine(kBeat);
    EXPECT_TRUE(player().isPlaying());
    EXPECT_TRUE(beat->playing);
    EXPECT_EQ(player().playingPath(), kBeat);
    EXPECT_EQ(player().title(), QStringLiteral("Ночной бит"));
    EXPECT_EQ(player().duration(), 60);
    // Compared as floats because the engine's volume is a float, and 0.8f does not equal the
    // double 0.8 exactly.
    EXPECT_FLOAT_EQ(beat->volume, 0.8f);
    EXPECT_TRUE(player().isTimerRunning());
    EXPECT_EQ(p.timer->interval, std::chrono::milliseconds(200));

    playTo(kBeat, 15);
    EXPECT_DOUBLE_EQ(player().progress(), 0.25);

    player().toggle(kBeat);
    EXPECT_FALSE(player().isPlaying());
    EXPECT_FALSE(beat->playing);
    EXPECT_FALSE(player().isTimerRunning());
    EXPECT_DOUBLE_EQ(player().progress(), 0.25);

    player().toggle(kBeat);
    EXPECT_TRUE(player().isPlaying());
    EXPECT_TRUE(beat->playing);
    EXPECT_EQ(beat->currentTime, 15);
    EXPECT_TRUE(player().isTimerRunning());
    // Three toggles, one open: pause and resume both worked on the engine made by the first
    // toggle.
    EXPECT_EQ(p.library.opened.size(), 1u);
}

TEST_F(AudioPlayerServiceTest, ANewPathStopsTheOldFileAndPlaysFromTheStart)
{
    player().toggle(kBeat);
    playTo(kBeat, 30);
    player().toggle(kLoop);
    // Changing files stops the old engine for good, while a failed open only pauses it, as
    // FailedOpenPausesTheFileThatPlays shows.
    EXPECT_TRUE(engine(kBeat)->stopped);
    EXPECT_FALSE(engine(kBeat)->playing);
    EXPECT_TRUE(engine(kLoop)->playing);
    EXPECT_EQ(engine(kLoop)->currentTime, 0);
    EXPECT_EQ(player().playingPath(), kLoop);
    EXPECT_EQ(player().duration(), 8);
    EXPECT_EQ(player().progress(), 0);
    EXPECT_EQ(player().title(), QStringLiteral("loop"));
}

TEST_F(AudioPlayerServiceTest, EndOfFileStopsTheTimerAndTheNextStartRewinds)
{
    player().toggle(kLoop);
    // The tick finds an engine that no longer plays while the service still thinks it does, and
    // takes that for the end of the file.
    engine(kLoop)->playing = false;  // the file ran out
    playTo(kLoop, 8);
    EXPECT_FALSE(player().isPlaying());
    EXPECT_EQ(player().progress(), 1);
    EXPECT_FALSE(player().isTimerRunning());

    // The same toggle that resumes a paused file starts this one over, since resuming at 8 of 8
    // seconds would end at once.
    player().toggle(kLoop);
    EXPECT_TRUE(player().isPlaying());
    EXPECT_EQ(engine(kLoop)->currentTime, 0);
    EXPECT_EQ(player().progress(), 0);
}

// Progress of 0.999 or more counts as the end and starts over. Just below it the position is kept:
// 0.998 of 60 seconds resumes at 59.88.
TEST_F(AudioPlayerServiceTest, ResumeRewindsOnlyFromTheVeryEnd)
{
    struct Case {
        double progress;
        double expectedTime;  // seconds of the 60-second file when playback starts
    };
    for (const Case c : {Case{0.9995, 0}, Case{0.999, 0}, Case{0.998, 59.88}, Case{0.5, 30}}) {
        SCOPED_TRACE(c.progress);
        player().toggle(kBeat);
        // Pauses first, so that the togglePlayback after the seek is a start and goes through the
        // rewind check.
        if (player().isPlaying())
            player().togglePlayback();
        player().seek(c.progress);
        player().togglePlayback();
        EXPECT_TRUE(player().isPlaying());
        EXPECT_NEAR(engine(kBeat)->currentTime, c.expectedTime, 1e-9);
        // Unloads the file, so the next round's toggle starts it from a clean state.
        player().stop();
    }
}

// Fractions outside 0 to 1 go to the nearer end, infinities included. NaN is neither below 0 nor
// above 1, so range comparisons alone would let it through; it has to become 0.
TEST_F(AudioPlayerServiceTest, SeekClampsTheFractionAndKeepsPlayOrPause)
{
    struct Case {
        double fraction;
        double progress;
    };
    const Case cases[] = {{-0.5, 0}, {2, 1}, {std::nan(""), 0}, {0.25, 0.25}, {INFINITY, 1}, {-INFINITY, 0}};
    player().toggle(kBeat);
    // The file is paused once, before the second round, and stays paused through all six seeks. In
    // the first round a seek to 1 leaves it playing, because the end is noticed only on a tick.
    for (bool paused : {false, true}) {
        if (paused)
            player().togglePlayback();
        for (const Case c : cases) {
            SCOPED_TRACE(c.fraction);
            player().seek(c.fraction);
            EXPECT_EQ(player().progress(), c.progress);
            EXPECT_EQ(engine(kBeat)->currentTime, c.progress * 60);
            EXPECT_EQ(player().isPlaying(), !paused);
        }
    }
}

// With no file loaded there is no length to apply the request to, so 0.5 is dropped and not
// remembered for the next file.
TEST_F(AudioPlayerServiceTest, SeekAndSkipDoNothingWithoutAFile)
{
    player().seek(0.5);
    player().skip(10);
    EXPECT_EQ(player().progress(), 0);
    EXPECT_FALSE(player().isPlaying());
}

TEST_F(AudioPlayerServiceTest, SkipMovesBySecondsAndStopsAtEitherEnd)
{
    struct Case {
        double from;  // seconds
        double by;
        double to;
    };
    // The third and fourth cases overshoot: 5 - 10 is -5 and ends at 0, while 55 + 10 is 65 and
    // ends at 60.
    const Case cases[] = {{30, 10, 40}, {30, -10, 20}, {5, -10, 0}, {55, 10, 60}, {0, 10, 10}};
    player().toggle(kBeat);
    for (const Case c : cases) {
        SCOPED_TRACE(c.from);
        player().seek(c.from / 60);
        player().skip(c.by);
        // A tolerance is needed because 5 / 60 has no exact binary form and the seconds are
        // rebuilt from that fraction.
        EXPECT_NEAR(engine(kBeat)->currentTime, c.to, 1e-9);
        EXPECT_NEAR(player().progress(), c.to / 60, 1e-12);
    }
}

// Progress is a share of the length, so a skip on a file of length 0 would divide by zero. It must
// leave progress at 0.
TEST_F(AudioPlayerServiceTest, SkipDoesNothingWhileTheLengthIsZero)
{
    p.library.add(QStringLiteral("/silence.wav"), 0);
    player().toggle(QStringLiteral("/silence.wav"));
    player().skip(10);
    EXPECT_EQ(player().progress(), 0);
    // A tick on a file without length leaves the state alone.
    p.fire();
    EXPECT_TRUE(player().isPlaying());
}

// A failed open while another file plays pauses that file and its timer: the user hears what
// the dock shows. The title still names the old file, which resumes on its own button.
TEST_F(AudioPlayerServiceTest, FailedOpenPausesTheFileThatPlays)
{
    player().toggle(kBeat);
    playTo(kBeat, 12);
    player().toggle(kBroken);
    EXPECT_EQ(player().error(), QStringLiteral("Не удалось открыть аудиофайл"));
    EXPECT_FALSE(player().isPlaying());
    EXPECT_FALSE(engine(kBeat)->playing);
    // Paused and not stopped, which is why the toggle below can resume at 12 seconds.
    EXPECT_FALSE(engine(kBeat)->stopped);
    EXPECT_FALSE(player().isTimerRunning());
    EXPECT_EQ(player().playingPath(), kBeat);
    EXPECT_EQ(player().title(), QStringLiteral("Ночной бит"));
    EXPECT_EQ(player().duration(), 60);
    EXPECT_DOUBLE_EQ(player().progress(), 0.2);

    player().toggle(kBeat);
    EXPECT_TRUE(player().isPlaying());
    EXPECT_EQ(engine(kBeat)->currentTime, 12);
    // Resuming the loaded file does not clear the error. It goes away when another file opens, as
    // the toggle of the loop shows.
    EXPECT_EQ(player().error(), QStringLiteral("Не удалось открыть аудиофайл"));

    player().toggle(kLoop);
    EXPECT_EQ(player().error(), QString());
}

// Until the application wires an engine, the player opens nothing; once wired, the next file plays
// while the file already loaded keeps the engine it was opened with.
TEST(AudioPlayerServiceWiringTest, OpensNothingUntilAnEngineIsWired)
{
    test::FakeLibrary library;
    library.add(kBeat, 60);
    library.add(kLoop, 8);
    // An empty factory stands for a player with no engine yet. Toggling must then fail like an
    // unreadable file and must not call the empty function.
    AudioPlayerService player{AudioEngineFactory{}, std::make_unique<test::FakeTimer>(std::make_shared<test::FakeTimer::Shared>())};
    player.toggle(kBeat);
    EXPECT_EQ(player.error(), QStringLiteral("Не удалось открыть аудиофайл"));
    EXPECT_FALSE(player.playingPath().has_value());
    EXPECT_FALSE(player.isPlaying());

    player.setEngineFactory(library.factory());
    player.toggle(kBeat);
    EXPECT_TRUE(player.isPlaying());
    EXPECT_EQ(player.error(), QString());
    EXPECT_EQ(player.duration(), 60);

    // This library has no files, so opening the loop fails although the first library knows it.
    // That failure proves that the new factory is in use.
    test::FakeLibrary other;
    player.setEngineFactory(other.factory());
    player.togglePlayback();
    EXPECT_FALSE(library.last(kBeat)->playing) << "the loaded file pauses on its own engine";
    player.toggle(kLoop);
    EXPECT_EQ(player.error(), QStringLiteral("Не удалось открыть аудиофайл")) << "new files go through the new engine";
}

TEST_F(AudioPlayerServiceTest, StopForgetsTheFileButKeepsTheError)
{
    player().toggle(kBeat);
    player().toggle(kBroken);
    player().stop();
    // The failed open left the beat loaded, so stop still has its engine to end.
    EXPECT_TRUE(engine(kBeat)->stopped);
    EXPECT_FALSE(player().playingPath().has_value());
    EXPECT_FALSE(player().isPlaying());
    EXPECT_EQ(player().progress(), 0);
    EXPECT_EQ(player().duration(), 0);
    EXPECT_FALSE(player().isTimerRunning());
    EXPECT_EQ(player().error(), QStringLiteral("Не удалось открыть аудиофайл"));
    EXPECT_EQ(player().title(), QStringLiteral("Выбери трек"));
    // Safe again, and nothing left to resume.
    player().stop();
    player().togglePlayback();
    EXPECT_FALSE(player().isPlaying());
}

// A volume set with no file loaded is kept and given to the next engine when it opens. With a file
// loaded it goes straight to the running engine.
TEST_F(AudioPlayerServiceTest, VolumeReachesThePlayerAtOnceAndTheNextFile)
{
    player().setVolume(0.3);
    EXPECT_DOUBLE_EQ(player().volume(), 0.3);
    player().toggle(kBeat);
    EXPECT_FLOAT_EQ(engine(kBeat)->volume, 0.3f);
    player().setVolume(0.6);
    EXPECT_FLOAT_EQ(engine(kBeat)->volume, 0.6f);
}

TEST_F(AudioPlayerServiceTest, AStartThePlayerRefusesEndsOnTheFirstTick)
{
    // The last argument makes the fake engine refuse to play. The service leaves its timer running
    // all the same, and the first tick treats the silent engine as a finished file: progress goes
    // to 1 and the timer stops.
    p.library.add(QStringLiteral("/busy.wav"), 20, false);
    player().toggle(QStringLiteral("/busy.wav"));
    EXPECT_FALSE(player().isPlaying());
    EXPECT_TRUE(player().isTimerRunning());
    p.fire();
    EXPECT_EQ(player().progress(), 1);
    EXPECT_FALSE(player().isTimerRunning());
}

// Only the last extension is cut, in upper or lower case. A name that merely begins with a dot
// stays whole, since cutting it would leave an empty title.
TEST_F(AudioPlayerServiceTest, TitleIsTheFileNameWithoutItsLastExtension)
{
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral("/a/My Beat.final.wav"), QStringLiteral("My Beat.final")},
        {QStringLiteral("/a/.hidden"), QStringLiteral(".hidden")},
        {QStringLiteral("/a/no extension"), QStringLiteral("no extension")},
        {QStringLiteral("/a/Трек.MP3"), QStringLiteral("Трек")},
    };
    for (const auto& [path, title] : cases) {
        p.library.add(path, 5);
        player().toggle(path);
        EXPECT_EQ(player().title(), title) << path.toStdString();
    }
}

// One signal covers a whole toggle, though path, title, length and play state change together.
// Calls that change nothing stay silent, such as a tick at the same position or setting the volume
// to the 0.8 it already has.
TEST_F(AudioPlayerServiceTest, AnnouncesChangesAndOnlyChanges)
{
    QSignalSpy changed(&player(), &AudioPlayerService::changed);
    player().stop();
    player().seek(0.5);
    EXPECT_EQ(changed.count(), 0);
    player().toggle(kBeat);
    EXPECT_EQ(changed.count(), 1);
    p.fire();  // still at 0 seconds
    EXPECT_EQ(changed.count(), 1);
    playTo(kBeat, 6);
    EXPECT_EQ(changed.count(), 2);
    player().setVolume(0.8);
    EXPECT_EQ(changed.count(), 2);
    player().setVolume(0.5);
    EXPECT_EQ(changed.count(), 3);
}

// The real player on files made here: a text file posing as WAV fails to open and leaves the
// title alone; without a sound device a real file opens, answers "not started" and the first
// tick of the real timer moves it to its end.
class RealAudioPlayerTest : public ::testing::Test {
protected:
    QString path(const QString& name) const { return dir.filePath(name); }
    // Declared before the service, so it is destroyed after it and the folder outlives the player
    // that reads from it.
    QTemporaryDir dir;
    AudioPlayerService service{&FfmpegAudioEngine::open};
};

TEST_F(RealAudioPlayerTest, TextFileNamedWavFailsToOpenAndKeepsTheTitle)
{
    // 96000 frames at 48000 a second give the 2.0 seconds expected below.
    test::writeWav(path("Первый.wav"), 48000, 96000);
    test::writeText(path("notes.wav"), "не аудио\n");
    service.toggle(path("Первый.wav"));
    EXPECT_EQ(service.duration(), 2.0);
    service.toggle(path("notes.wav"));
    EXPECT_EQ(service.error(), QStringLiteral("Не удалось открыть аудиофайл"));
    EXPECT_FALSE(service.isPlaying());
    EXPECT_EQ(service.title(), QStringLiteral("Первый"));
    EXPECT_EQ(service.duration(), 2.0);
}

TEST_F(RealAudioPlayerTest, WithoutAudioDeviceTheFileOpensButDoesNotStart)
{
    // With an output device the file would really start, and the expectations below would not
    // hold.
    if (!QMediaDevices::defaultAudioOutput().isNull())
        GTEST_SKIP() << "this machine has an audio output";
    test::writeWav(path("beat.wav"), 48000, 96000);
    service.toggle(path("beat.wav"));
    EXPECT_EQ(service.playingPath(), path("beat.wav"));
    EXPECT_EQ(service.duration(), 2.0);
    EXPECT_FALSE(service.isPlaying());
    EXPECT_TRUE(service.isTimerRunning());
    // Waits by running the event loop, which the real timer needs in order to tick. A plain sleep
    // would block it.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !service.isTimerRunning(); }, 2000));
    EXPECT_EQ(service.progress(), 1);
    // The next start rewinds and again reports "not started" at once.
    service.togglePlayback();
    EXPECT_FALSE(service.isPlaying());
    EXPECT_EQ(service.progress(), 0);
}

} // namespace
