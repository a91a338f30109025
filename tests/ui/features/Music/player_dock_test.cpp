/*
 * Drives the player bar over a fake player, so playback, seeking and failed opens run without
 * sound or real audio files. Tests act either on the service, as a preview elsewhere would, or on
 * the bar's own buttons and sliders, and then check that the other side followed. Child widgets
 * are found by object name, and icons are read from their symbolName property. The fixture
 * registers two files with known lengths; a path that was not registered serves as one that fails
 * to open. Position and time checks are worked out from those lengths.
 */
#include "support/AccountProbe.h"
#include "support/AudioPlayerFakes.h"
#include "support/Screenshot.h"
#include "support/SystemLocales.h"

#include "platform/Settings.h"
#include "store/ModelContainer.h"
#include "store/ModelContext.h"
#include "ui/design/ApplicationLook.h"
#include "ui/features/Music/PlayerDock.h"

#include <QApplication>
#include <QFileInfo>
#include <QLabel>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace zd;
using namespace zd::ui;

namespace {

// The lengths noted here are the ones SetUp registers: 205 seconds is 3 * 60 + 25. Changing one
// shifts the expected slider values and times below.
const QString kBeat = QStringLiteral("/library/Beats/Закат.wav");   // 3 minutes 25 seconds
const QString kLoop = QStringLiteral("/library/Loops/drums.wav");   // 30 seconds

class PlayerDockTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        Settings::resetShared(home.filePath(QStringLiteral("Settings.json")));
        // The static makes the look apply once per process, however many tests run; the comma
        // expression merely gives the initialiser a value.
        static const bool looked = (applyApplicationLook(*qApp), true);
        (void)looked;
        p.library.add(kBeat, 205);
        p.library.add(kLoop, 30);
        dock.resize(900, PlayerDock::barHeight);
        dock.show();
        // Waits until the window is exposed, since the tests go on to click it, measure it and
        // grab its pixels.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dock));
    }

    template <typename T>
    T* child(const char* name) const
    {
        // Searches the whole tree below the bar. A wrong name or type is logged with the name
        // before null is returned.
        T* found = dock.findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    QString text(const char* name) const { return child<QLabel>(name)->text(); }
    QString symbol(const char* name) const { return child<QWidget>(name)->property("symbolName").toString(); }
    QToolButton* button(const char* name) const { return child<QToolButton>(name); }
    // Sets the fake's position first and fires second, so that the tick carries the new position
    // to the bar.
    void playTo(const QString& path, double seconds)
    {
        p.library.last(path)->currentTime = seconds;
        p.fire();
    }

    QTemporaryDir home;
    // Order matters: the dock is built on p.service, so p is declared before it and, as members
    // are destroyed in reverse, outlives it.
    test::FakePlayer p;
    PlayerDock dock{p.service};
};

TEST(PlayerDockClock, WholeMinutesAndSecondsWithoutHours)
{
    // Fractions are cut, not rounded: 65.9 gives 1:05 and 59.999 stays at 0:59. Minutes run on
    // past an hour, so 3600 gives 60:00 and 6000 gives 100:00.
    const std::pair<double, const char*> cases[] = {
        {0, "0:00"}, {65.9, "1:05"}, {3600, "60:00"}, {102.5, "1:42"}, {205, "3:25"}, {59.999, "0:59"}, {6000, "100:00"},
    };
    for (const auto& [seconds, expected] : cases)
        EXPECT_EQ(PlayerDock::time(seconds), QString::fromLatin1(expected)) << seconds;
}

TEST_F(PlayerDockTest, TransportColumnFollowsTheBarWidthWithinItsLimits)
{
    // The cases fit the bar width less 540, held between 200 and 550: 900 gives 360, 741 gives
    // 201, 700 would give 160 and is raised to 200, 1200 would give 660 and is lowered to 550. 740
    // and 1090 are the widths where the limits begin.
    const std::pair<int, int> cases[] = {{900, 360}, {700, 200}, {1200, 550}, {1090, 550}, {740, 200}, {741, 201}};
    for (const auto& [bar, column] : cases) {
        EXPECT_EQ(PlayerDock::transportWidth(bar), column) << bar;
        dock.resize(bar, PlayerDock::barHeight);
        // Layout work follows the resize through the event loop, so events run before the column's
        // real width is compared with the computed one.
        QCoreApplication::processEvents();
        EXPECT_EQ(child<QWidget>("dockTransport")->width(), column) << bar;
    }
    EXPECT_EQ(dock.height(), 92);
}

TEST_F(PlayerDockTest, WithNothingLoadedItInvitesToPickATrack)
{
    EXPECT_EQ(text("dockTitle"), QStringLiteral("Выбери трек"));
    EXPECT_EQ(text("dockSubtitle"), QStringLiteral("Локальная библиотека"));
    EXPECT_EQ(symbol("dockTile"), QStringLiteral("music.note"));
    EXPECT_EQ(symbol("dockPlayPause"), QStringLiteral("play.fill"));
    EXPECT_EQ(text("dockElapsed"), QStringLiteral("0:00"));
    EXPECT_EQ(text("dockTotal"), QStringLiteral("0:00"));
    for (const char* control : {"dockBack", "dockPlayPause", "dockForward", "dockProgress"})
        EXPECT_FALSE(child<QWidget>(control)->isEnabled()) << control;
    // Volume belongs to the service and not to a file, so its slider stays usable while the
    // transport controls are disabled. The slider counts in thousandths: 800 stands for 0.8.
    EXPECT_TRUE(child<QSlider>("dockVolume")->isEnabled());
    EXPECT_EQ(child<QSlider>("dockVolume")->value(), 800);
}

TEST_F(PlayerDockTest, ShowsWhatAPreviewElsewhereStartedAndHowFarItPlayed)
{
    // Playback starts on the service, not through the bar, so everything checked below reached the
    // bar by its following the service. With no store attached the title is the file name without
    // its extension.
    p.service.toggle(kBeat);
    EXPECT_EQ(text("dockTitle"), QStringLiteral("Закат"));
    EXPECT_EQ(symbol("dockTile"), QStringLiteral("waveform"));
    EXPECT_EQ(symbol("dockPlayPause"), QStringLiteral("pause.fill"));
    for (const char* control : {"dockBack", "dockPlayPause", "dockForward", "dockProgress"})
        EXPECT_TRUE(child<QWidget>(control)->isEnabled()) << control;

    playTo(kBeat, 102.5);
    EXPECT_EQ(text("dockElapsed"), QStringLiteral("1:42"));
    EXPECT_EQ(text("dockTotal"), QStringLiteral("3:25"));
    // 102.5 of 205 seconds is one half, and the progress slider runs to 10000, hence 5000. The
    // elapsed time drops the half second and reads 1:42.
    EXPECT_EQ(child<QSlider>("dockProgress")->value(), 5000);
}

TEST_F(PlayerDockTest, PlayPauseButtonPausesAndResumes)
{
    p.service.toggle(kBeat);
    QTest::mouseClick(button("dockPlayPause"), Qt::LeftButton);
    EXPECT_FALSE(p.service.isPlaying());
    EXPECT_EQ(symbol("dockPlayPause"), QStringLiteral("play.fill"));
    EXPECT_EQ(symbol("dockTile"), QStringLiteral("music.note"));
    QTest::mouseClick(button("dockPlayPause"), Qt::LeftButton);
    EXPECT_TRUE(p.service.isPlaying());
    // One opened file after pause and resume shows that resuming goes on with the same player
    // instead of opening the file again, which would lose the position.
    EXPECT_EQ(p.library.opened.size(), 1u);
}

TEST_F(PlayerDockTest, SkipButtonsMoveTenSecondsAndStopAtTheEnds)
{
    p.service.toggle(kLoop);
    struct Case {
        double from;
        const char* button;
        double to;
    };
    // The loop lasts 30 seconds. 25 + 10 would be 35 and stops at 30; 4 - 10 would be -6 and stops
    // at 0.
    for (const Case c : {Case{10, "dockForward", 20}, Case{20, "dockBack", 10}, Case{25, "dockForward", 30},
                         Case{4, "dockBack", 0}}) {
        SCOPED_TRACE(c.button);
        // seek takes a fraction of the length, so a start at 10 seconds is passed as 10 / 30.
        p.service.seek(c.from / 30);
        QTest::mouseClick(button(c.button), Qt::LeftButton);
        EXPECT_NEAR(p.library.last(kLoop)->currentTime, c.to, 1e-9);
        EXPECT_NEAR(p.service.progress(), c.to / 30, 1e-12);
    }
}

TEST_F(PlayerDockTest, DraggingTheProgressSeeksAndKeepsAPausedFilePaused)
{
    p.service.toggle(kLoop);
    // Paused before the drag, so that a seek which restarted playback would show up in the
    // isPlaying check at the end.
    p.service.togglePlayback();
    auto* progress = child<QSlider>("dockProgress");
    // Marks the handle as held. While it is down, setSliderPosition emits sliderMoved as a mouse
    // drag does, and the checks in the loop expect a seek at every step, not just on release.
    progress->setSliderDown(true);
    for (int value : {1000, 2500, 4000}) {
        progress->setSliderPosition(value);
        EXPECT_NEAR(p.service.progress(), value / 10000.0, 1e-12);
        EXPECT_NEAR(p.library.last(kLoop)->currentTime, value / 10000.0 * 30, 1e-9);
    }
    progress->setSliderDown(false);
    EXPECT_FALSE(p.service.isPlaying());
    // The last step, 4000 of 10000, is 0.4 * 30 = 12 seconds, and the time label shows it though
    // the file is paused.
    EXPECT_EQ(text("dockElapsed"), QStringLiteral("0:12"));
}

TEST_F(PlayerDockTest, AProgressTickDoesNotPullTheHandleFromTheUsersHand)
{
    p.service.toggle(kLoop);
    auto* progress = child<QSlider>("dockProgress");
    progress->setSliderDown(true);
    progress->setSliderPosition(5000);
    // 21 of 30 seconds would put the handle at 7000, but it is held at 5000 and must stay there.
    // After the release a tick at 24 seconds moves it again, to 8000.
    playTo(kLoop, 21);
    EXPECT_EQ(progress->sliderPosition(), 5000);
    progress->setSliderDown(false);
    playTo(kLoop, 24);
    EXPECT_EQ(progress->value(), 8000);
}

TEST_F(PlayerDockTest, VolumeWorksWithNothingLoadedAndReachesTheNextFile)
{
    // Set before any file is open: the service keeps 0.3 and gives it to the player opened next.
    // The later change to 650 must reach the player already open.
    child<QSlider>("dockVolume")->setValue(300);
    EXPECT_DOUBLE_EQ(p.service.volume(), 0.3);
    p.service.toggle(kBeat);
    EXPECT_FLOAT_EQ(p.library.last(kBeat)->volume, 0.3f);
    child<QSlider>("dockVolume")->setValue(650);
    EXPECT_FLOAT_EQ(p.library.last(kBeat)->volume, 0.65f);
}

TEST_F(PlayerDockTest, AFailedOpenShowsTheErrorUntilAFileOpens)
{
    p.service.toggle(kBeat);
    // This path was not added to the fake library, so opening it fails.
    p.service.toggle(QStringLiteral("/library/broken.wav"));
    // The error names the file that failed; the title stays the one of the file still held.
    EXPECT_EQ(text("dockSubtitle"), QStringLiteral("Не удалось открыть аудиофайл: broken"));
    EXPECT_EQ(text("dockTitle"), QStringLiteral("Закат"));
    EXPECT_EQ(symbol("dockPlayPause"), QStringLiteral("play.fill"));
    p.service.toggle(kLoop);
    EXPECT_EQ(text("dockSubtitle"), QStringLiteral("Локальная библиотека"));
}

// The bar names the file it holds as the library does (the beat's title, not the file's name) and
// follows a rename, also in a bar made anew over the store written before (the next start).
TEST_F(PlayerDockTest, TheBarNamesTheHeldFileAsTheLibraryDoesAndFollowsARename)
{
    QTemporaryDir storeDir;
    auto store = test::openAccountStore(storeDir.path());
    // The title differs from the file name on purpose: "Закат" in the bar would mean that the
    // record was not looked up by its path.
    auto beat = Beat::create(QStringLiteral("Night Drive"), 120, QStringLiteral("C min"), QString(), kBeat);
    store->mainContext().insert(beat);
    store->mainContext().insert(Loop::create(QStringLiteral("Барабаны"), kLoop));
    dock.followTitlesIn(store);

    p.service.toggle(kBeat);
    EXPECT_EQ(text("dockTitle"), QStringLiteral("Night Drive"));
    beat->setTitle(QStringLiteral("Summer Nights"));
    // The store's notice of a change is delivered through the event loop, so the new title is
    // expected only after events have run.
    QCoreApplication::processEvents();
    EXPECT_EQ(text("dockTitle"), QStringLiteral("Summer Nights"));
    p.service.toggle(QStringLiteral("/library/Beats/notes.wav"));
    EXPECT_EQ(text("dockTitle"), QStringLiteral("Summer Nights"));
    EXPECT_EQ(text("dockSubtitle"), QStringLiteral("Не удалось открыть аудиофайл: notes"));
    for (const QLocale& locale : { QLocale(QStringLiteral("ru_RU")), QLocale::c() }) {
        QLocale::setDefault(locale);
        const QString name = QStringLiteral("player_dock_renamed_beat_failed_open_") + (locale == QLocale::c() ? "C" : "ru_RU");
        EXPECT_FALSE(test::saveScreenshot(dock, name, QSize(1000, PlayerDock::barHeight)).isEmpty());
    }
    // The loop ends with the C locale as the default; this puts the Russian one in place for the
    // rest of the process.
    QLocale::setDefault(QLocale(QStringLiteral("ru_RU")));
    p.service.toggle(kLoop);
    EXPECT_EQ(text("dockTitle"), QStringLiteral("Барабаны"));

    // The rename has to be written out before a second container opens the same directory. A new
    // player and a new bar then share nothing with the first ones except the stored data.
    store->mainContext().save();
    auto reopened = test::openAccountStore(storeDir.path());
    test::FakePlayer next;
    next.library.add(kBeat, 205);
    PlayerDock restarted(next.service);
    restarted.followTitlesIn(reopened);
    next.service.toggle(kBeat);
    EXPECT_EQ(restarted.findChild<QLabel*>(QStringLiteral("dockTitle"))->text(), QStringLiteral("Summer Nights"));
}

TEST_F(PlayerDockTest, TheTileLooksDifferentPlayingAndIdleAndShowsItsSymbol)
{
    QWidget* tile = child<QWidget>("dockTile");
    // One fixed pixel format for both grabs, so that idle and playing images are read alike.
    const auto look = [&] { return tile->grab().toImage().convertToFormat(QImage::Format_RGB32); };
    const QImage idle = look();
    p.service.toggle(kBeat);
    const QImage playing = look();
    const auto whitePixels = [](const QImage& image) {
        int count = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                count += qGray(image.pixel(x, y)) > 230;
        return count;
    };
    EXPECT_GT(whitePixels(idle), 20) << "the note is drawn on the tile";
    EXPECT_GT(whitePixels(playing), 20) << "the waveform is drawn on the tile";
    // Counts pixels that lie on different sides of middle grey in the two images, so slight shifts
    // in shade do not add up to a difference.
    int differing = 0;
    for (int y = 0; y < idle.height(); ++y)
        for (int x = 0; x < idle.width(); ++x)
            differing += (qGray(idle.pixel(x, y)) > 128) != (qGray(playing.pixel(x, y)) > 128);
    EXPECT_GT(differing, 40) << "playing and idle are told apart";
}

TEST_F(PlayerDockTest, ScreenshotOfTheDock)
{
    // A true answer ends this run here; the pictures are taken in a run where the answer is false.
    if (test::runInEachSystemLocale())
        return;
    const QSize size(1000, PlayerDock::barHeight);
    p.service.toggle(kBeat);
    playTo(kBeat, 70);
    const QString playing = test::saveScreenshot(dock, QStringLiteral("player_dock_playing"), size);
    p.service.stop();
    p.service.toggle(QStringLiteral("/library/broken.wav"));
    const QString idle = test::saveScreenshot(dock, QStringLiteral("player_dock_idle_after_error"), size);
    // A missing file has size 0 too, so this also catches a screenshot that was not written.
    EXPECT_GT(QFileInfo(playing).size(), 0);
    EXPECT_GT(QFileInfo(idle).size(), 0);
}

} // namespace
