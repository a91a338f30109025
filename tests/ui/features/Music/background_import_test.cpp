#include "music_support.h"

#include "support/DiskSpace.h"
#include "support/FileWorkGate.h"
#include "support/OnScreen.h"
#include "support/StalledRead.h"
#include "platform/ArchiveReason.h"
#include "platform/FileWork.h"
#include "platform/UserFileWork.h"
#include "platform/Settings.h"
#include "services/Music/MediaLibraryService.h"
#include "support/ZipFixture.h"

#include "ui/features/Music/BeatLibraryView.h"
#include "ui/features/Music/LoopsView.h"
#include "ui/features/Music/ProjectsView.h"
#include "ui/features/Music/TrackoutList.h"

#include <QDirIterator>
#include <QLabel>
#include <QListView>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <optional>

using namespace zd;
using namespace zd::ui;

namespace {

// A screen whose import was started with its button, and the button's label before the press.
struct Started {
    std::unique_ptr<QWidget> screen;
    QPushButton* button = nullptr;
    QString label;
};

// One import of the music screens, started with its own button.
struct ImportCase {
    const char* name;
    // Builds and shows the screen and presses the import button (the chooser answered).
    std::function<Started()> start;
    std::function<bool()> landed;  // the records the import makes are there
};

class BackgroundImportTest : public test::MusicScreenTest {
protected:
    void SetUp() override
    {
        MusicScreenTest::SetUp();
        environment.generation = [this] { return generation; };
    }

    std::vector<ImportCase> cases()
    {
        const auto press = [this](std::unique_ptr<QWidget> screen, QPushButton* button, const QStringList& answer) {
            screen->resize(1100, 800);
            screen->show();
            chooser.answer(answer);
            const QString label = button->text();
            button->click();
            return Started { std::move(screen), button, label };
        };
        return {
            { "beats",
              [this, press] {
                  auto view = std::make_unique<BeatLibraryView>(store, environment);
                  QPushButton* button = view->importButton();
                  return press(std::move(view), button, { wav(QStringLiteral("Night Drive.wav")) });
              },
              [this] { return context().fetch<Beat>().size() == 1; } },
            { "loops",
              [this, press] {
                  auto view = std::make_unique<LoopsView>(store, environment);
                  QPushButton* button = view->importButton();
                  return press(std::move(view), button, { wav(QStringLiteral("Pad.wav")) });
              },
              [this] { return context().fetch<Loop>().size() == 1; } },
            { "trackouts",
              [this, press] {
                  beat = addBeat(QStringLiteral("Night Drive"));
                  auto view = std::make_unique<BeatDetailView>(beat, context(), environment);
                  QPushButton* button = view->trackoutList()->addButton();
                  return press(std::move(view), button, { wav(QStringLiteral("Kick.wav")) });
              },
              [this] { return beat->trackouts().size() == 1; } },
            { "projects",
              [this, press] {
                  ProjectsView::Environment projects;
                  projects.generation = environment.generation;
                  auto view = std::make_unique<ProjectsView>(store, projects);
                  QPushButton* button = view->importButton();
                  const QString archive = outside(QStringLiteral("Night Drive.zip"));
                  test::writeZip(archive, { { QStringLiteral("Session/a.wav"), "x" } });
                  return press(std::move(view), button, { archive });
              },
              [this] { return context().fetch<MusicProject>().size() == 1; } },
        };
    }

    // Every file below the library, hidden ones included, that the copies could have left.
    QStringList filesInTheLibrary() const
    {
        QStringList files;
        QDirIterator it(library(), QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (it.hasNext())
            files << it.next();
        return files;
    }

    QUuid generation = QUuid::createUuid();
    std::shared_ptr<Beat> beat;
};

} // namespace

// The copies run off the GUI thread: while one is held the window goes on, the screen's import
// button is disabled and shows that it runs; let through, the records land and the button is back.
TEST_F(BackgroundImportTest, TheFileWorkRunsOffTheGuiThreadWhileTheButtonShowsIt)
{
    for (const ImportCase& c : cases()) {
        SCOPED_TRACE(c.name);
        test::FileWorkGate gate;
        auto [screen, button, label] = c.start();
        ASSERT_TRUE(gate.waitForHeldWork());

        bool windowWentOn = false;
        QTimer::singleShot(0, screen.get(), [&windowWentOn] { windowWentOn = true; });
        QTRY_VERIFY(windowWentOn);
        EXPECT_FALSE(button->isEnabled());
        ASSERT_NE(button->findChild<QProgressBar*>(), nullptr);
        EXPECT_TRUE(button->findChild<QProgressBar*>()->isVisibleTo(screen.get()));
        EXPECT_FALSE(c.landed());

        gate.open();
        QTRY_VERIFY(c.landed());
        QTRY_VERIFY(button->isEnabled());
        EXPECT_EQ(button->text(), label);
        EXPECT_FALSE(button->findChild<QProgressBar*>()->isVisibleTo(screen.get()));
        EXPECT_FALSE(gate.ranOnTheGuiThread());
    }
}

// An import that ends after its account moved on (a sign-out, another account) makes no record
// and takes back what it copied; so does a trackout import whose beat was deleted meanwhile. The
// screen is not needed for any of it: it may have gone already.
TEST_F(BackgroundImportTest, WorkThatEndsAfterItsAccountOrBeatWentLandsNothingAndLeavesNoCopy)
{
    // Every case leaves the library as the test found it. Taken once: a case's removal may still
    // be under way as the next case starts, and the next case then waits for it too.
    const QStringList before = filesInTheLibrary();
    for (const char* what : { "account", "beat deleted" }) {
        for (const ImportCase& c : cases()) {
            if (QLatin1String(what) == QLatin1String("beat deleted") && QLatin1String(c.name) != QLatin1String("trackouts"))
                continue;
            SCOPED_TRACE(std::string(c.name) + ", " + what);
            test::FileWorkGate gate;
            Started started = c.start();
            ASSERT_TRUE(gate.waitForHeldWorkOnItsOwnThread());
            if (QLatin1String(what) == QLatin1String("account"))
                generation = QUuid::createUuid();
            else
                context().remove(beat);
            started.screen.reset();  // the screen goes with the account's workbench
            settle();
            gate.open();
            // The copy runs on a thread of its own, not the pool: the next case's "before" must
            // not be taken while this one's copy is still in the library.
            ASSERT_TRUE(FileWork::detail::waitForWorkLeftBehind(30000));
            QTRY_COMPARE(filesInTheLibrary(), before);
            FileWork::pool().waitForDone();
            settle();
            EXPECT_TRUE(context().fetch<Loop>().empty());
            EXPECT_TRUE(context().fetch<Trackout>().empty());
            EXPECT_TRUE(context().fetch<MusicProject>().empty());
            for (const auto& stored : context().fetch<Beat>())
                EXPECT_TRUE(stored->audioPath() == std::nullopt) << stored->title().toStdString();
            if (beat && !beat->isDeleted())
                context().remove(beat);
            beat.reset();
        }
    }
}

// A picked file on a drive that stopped answering: the copy's next read never comes back. The
// program's end does not wait for it: the import's task ends while the read is held, nothing
// lands and the copy's part is removed; the copy, coming back after all, lands nothing either.
TEST_F(BackgroundImportTest, TheProgramsEndLeavesACopyWhoseReadNeverComesBackAndRemovesItsPart)
{
    for (const ImportCase& c : cases()) {
        SCOPED_TRACE(c.name);
        const QStringList before = filesInTheLibrary();
        test::StalledRead stall(0);
        Started started = c.start();
        ASSERT_TRUE(stall.waitForStall());
        test::endFileWork();
        EXPECT_TRUE(stall.holding()) << "the end waited for the read";
        EXPECT_EQ(filesInTheLibrary(), before);
        EXPECT_FALSE(c.landed());
        EXPECT_TRUE(started.button->isEnabled());
        ASSERT_TRUE(stall.letGo());
        settle();
        EXPECT_EQ(filesInTheLibrary(), before);
        EXPECT_FALSE(c.landed());
        if (beat)
            context().remove(beat);
        beat.reset();
        settle();
    }
}

// A beat's stems picked as a ZIP archive on a drive that stopped answering: the archive's copy
// came whole, its unpacking stalls. The program's end does not wait for it, and neither the copy
// nor the folder it unpacks into stays in the library, then or once the read comes back.
TEST_F(BackgroundImportTest, TheProgramsEndRemovesATrackoutArchiveItWasUnpacking)
{
    beat = addBeat(QStringLiteral("Night Drive"));
    BeatDetailView view(beat, context(), environment);
    view.resize(1100, 800);
    view.show();
    const QString archive = outside(QStringLiteral("Stems.zip"));
    test::writeZip(archive, { { QStringLiteral("Kick.wav"), "kick" }, { QStringLiteral("Snare.wav"), "snare" } });
    // Every file, and every item of the archive's (its copy, the folder it unpacks into).
    const auto everything = [this] {
        QStringList items;
        QDirIterator it(library(), QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString item = it.next();
            if (!it.fileInfo().isDir() || item.contains(QStringLiteral("/Trackouts/Stems")))
                items << item;
        }
        items.sort();
        return items;
    };
    const QStringList before = everything();
    // Two chunks: the archive's copy, and the question after its last one.
    test::StalledRead stall(2);
    chooser.answer({ archive });
    view.trackoutList()->addButton()->click();
    ASSERT_TRUE(stall.waitForStall());
    const QStringList during = everything();
    ASSERT_TRUE(std::any_of(during.begin(), during.end(), [](const QString& item) { return item.endsWith(QStringLiteral("/Trackouts/Stems")); }))
        << "the stall is in the unpacking";

    test::endFileWork();
    EXPECT_TRUE(stall.holding()) << "the end waited for the read";
    EXPECT_EQ(everything(), before);
    EXPECT_TRUE(beat->trackouts().empty());
    ASSERT_TRUE(stall.letGo());
    settle();
    EXPECT_EQ(everything(), before);
    EXPECT_TRUE(beat->trackouts().empty());
}

// The program's end does not wait for a copy under way: the copy stops at its next chunk and
// removes its part, nothing lands, and the import's task ends (its button comes back).
TEST_F(BackgroundImportTest, TheProgramsEndStopsACopyUnderWayAndRemovesItsPart)
{
    for (const ImportCase& c : cases()) {
        SCOPED_TRACE(c.name);
        const QStringList before = filesInTheLibrary();
        test::FileWorkGate gate(FileWork::Moment::betweenChunks);
        Started started = c.start();
        ASSERT_TRUE(gate.waitForHeldWork());
        const QStringList during = filesInTheLibrary();
        EXPECT_TRUE(std::any_of(during.begin(), during.end(), [](const QString& file) { return file.contains(QStringLiteral(".part-")); }))
            << "a copy is under way";

        test::endFileWork();
        EXPECT_EQ(filesInTheLibrary(), before);
        EXPECT_FALSE(c.landed());
        EXPECT_TRUE(started.button->isEnabled());
        if (beat)
            context().remove(beat);
        beat.reset();
        settle();
    }
}

// Ten thousand stems are ten thousand rows of one list over a model, not a widget each; the list
// shows a screenful and scrolls the rest.
TEST_F(BackgroundImportTest, TenThousandStemsAreRowsOfOneListNotWidgets)
{
    std::vector<test::ZipMember> members;
    for (int i = 0; i < 10000; ++i)
        members.push_back({ QStringLiteral("Stems/stem-%1.wav").arg(i, 5, 10, QLatin1Char('0')), "x" });
    const QString zip = outside(QStringLiteral("Stems.zip"));
    test::writeZip(zip, members);
    beat = addBeat(QStringLiteral("Night Drive"));
    auto view = std::make_unique<BeatDetailView>(beat, context(), environment);
    view->resize(700, 900);
    view->show();
    TrackoutList* group = view->trackoutList();
    const qsizetype widgetsBefore = group->findChildren<QWidget*>().size();

    test::awaitTask(group->importTrackouts({ zip }));
    settle();
    EXPECT_EQ(beat->trackouts().size(), 10000u);
    EXPECT_EQ(group->model()->rowCount(), 10000);
    EXPECT_EQ(group->list()->model(), group->model());
    // A scroll bar may come; ten thousand rows may not.
    EXPECT_LT(group->findChildren<QWidget*>().size(), widgetsBefore + 10) << "no widget per row";
    EXPECT_EQ(group->list()->height(), TrackoutList::visibleRows * (TrackoutRowDelegate::tileSide + TrackoutRowDelegate::rowSpacing));
    EXPECT_EQ(group->model()->index(9999).data().toString(), QStringLiteral("stem-09999.wav"));
    // The last row is a scroll away, and paints its name.
    group->list()->scrollToBottom();
    const QRect last = group->list()->visualRect(group->model()->index(9999));
    EXPECT_TRUE(group->list()->viewport()->rect().intersects(last));
}

// An import the disk cannot take makes no record and leaves nothing in the library, and its
// screen's status line names every file it could not bring in with the reason: a disk short of
// bytes tells each file's size, a library whose folders cannot be made (a disk with no entries
// left, its bytes free) tells that once for all the files, and so does a disk that failed to
// write the copies it took (they may be short).
TEST_F(BackgroundImportTest, AnImportTheDiskCannotTakeNamesEachFileWithItsReason)
{
    struct Screen {
        const char* name;
        std::function<std::unique_ptr<QWidget>()> make;
        std::function<QPushButton*(QWidget&)> button;
        std::function<QLabel*(QWidget&)> status;
        std::function<QString(const QString& name, int size)> picked;  // a file of about `size` bytes
        std::function<std::size_t()> records;
    };
    const auto audio = [this](const QString& name, int size) { return wav(name, size / 16000.0); };
    const Screen screens[] = {
        { "beats", [this] { return std::make_unique<BeatLibraryView>(store, environment); },
          [](QWidget& w) { return static_cast<BeatLibraryView&>(w).importButton(); },
          [](QWidget& w) { return static_cast<BeatLibraryView&>(w).importStatus(); }, audio,
          [this] { return context().fetch<Beat>().size(); } },
        { "loops", [this] { return std::make_unique<LoopsView>(store, environment); },
          [](QWidget& w) { return static_cast<LoopsView&>(w).importButton(); },
          [](QWidget& w) { return static_cast<LoopsView&>(w).importStatus(); }, audio,
          [this] { return context().fetch<Loop>().size(); } },
        { "projects",
          [this] {
              ProjectsView::Environment projects;
              projects.generation = environment.generation;
              return std::make_unique<ProjectsView>(store, projects);
          },
          [](QWidget& w) { return static_cast<ProjectsView&>(w).importButton(); },
          [](QWidget& w) { return static_cast<ProjectsView&>(w).importStatus(); },
          [this](const QString& name, int size) {
              const QString archive = outside(name);
              test::writeZip(archive, { { QStringLiteral("Session/a.wav"), test::noise(size) } });
              return archive;
          },
          [this] { return context().fetch<MusicProject>().size(); } },
    };
    const QString elsewhere = QDir(home.scratch()).filePath(QStringLiteral("New Library"));
    for (const Screen& s : screens) {
        for (const char* disk : { "short of bytes", "no entries left", "fails to write" }) {
            SCOPED_TRACE(std::string(s.name) + ", " + disk);
            const bool short_ = QLatin1String(disk) == QLatin1String("short of bytes");
            const bool failsToWrite = QLatin1String(disk) == QLatin1String("fails to write");
            const QString extension = QLatin1String(s.name) == QLatin1String("projects") ? QStringLiteral(".zip") : QStringLiteral(".wav");
            const QString first = s.picked(QStringLiteral("Night Drive") + extension, 48000);
            const QString second = s.picked(QStringLiteral("Pad") + extension, 24000);
            const QStringList before = filesInTheLibrary();
            QString expected;
            if (short_) {
                for (const QString& file : { first, second }) {
                    expected += QStringLiteral("Файл «%1» не добавлен. Недостаточно места на диске: нужно %2, свободно 1 КБ\n")
                                    .arg(QFileInfo(file).fileName(), Archive::Reason::sizeText(QFileInfo(file).size()));
                }
                expected.chop(1);
            } else if (failsToWrite) {
                expected = QStringLiteral("Файлы «Night Drive%1», «Pad%1» не добавлены. Не удалось записать файлы на диск: ошибка чтения или записи на диске")
                               .arg(extension);
            } else {
                // A library not laid out yet, on a disk that makes no new folder.
                Settings::shared().set(MediaLibraryService::libraryPathKey, elsewhere);
                expected = QStringLiteral("Файлы «Night Drive%1», «Pad%1» не добавлены. Не удалось создать папку %2: на диске не хватает места")
                               .arg(extension, QDir(elsewhere).filePath(QStringLiteral("Beats")));
            }
            std::unique_ptr<QWidget> screen = s.make();
            screen->resize(1100, 760);
            screen->show();
            QPushButton* button = s.button(*screen);
            QLabel* status = s.status(*screen);
            EXPECT_FALSE(status->isVisibleTo(screen.get()));
            {
                std::optional<test::ScopedFreeSpace> full;
                std::optional<test::ScopedNoNewEntries> noEntries;
                std::optional<test::ScopedFailingFlush> failing;
                if (short_)
                    full.emplace(1024);
                else if (failsToWrite)
                    failing.emplace(EIO);
                else
                    noEntries.emplace(elsewhere);
                chooser.answer({ first, second });
                button->click();
                QTRY_VERIFY(!status->text().isEmpty());
                QTRY_VERIFY(button->isEnabled());
            }
            Settings::shared().remove(MediaLibraryService::libraryPathKey);
            EXPECT_EQ(status->text(), expected);
            QCoreApplication::processEvents();
            EXPECT_TRUE(status->isVisible());
            EXPECT_FALSE(test::seenRect(*status, *screen).isEmpty());
            EXPECT_GE(status->height(), status->heightForWidth(status->width()));
            EXPECT_EQ(s.records(), 0u);
            EXPECT_EQ(filesInTheLibrary(), before);
            EXPECT_FALSE(QFileInfo::exists(elsewhere));
            EXPECT_FALSE(test::saveScreenshot(*screen, QStringLiteral("import-not-brought-%1-%2").arg(QLatin1String(s.name), QString::fromLatin1(disk).replace(u' ', u'-')),
                                              QSize(1100, 760)).isEmpty());
        }
    }
}
