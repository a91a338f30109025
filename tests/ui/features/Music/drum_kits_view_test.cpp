/*
 * Drives the drum kit screen and its workspace sheet with real zip archives and pictures written
 * to a temporary home, then checks widgets, store records and files on disk together. One fixture
 * owns the store, a scripted file chooser, fake audio engines and the view; a second builds on it
 * by importing a kit and keeping its open workspace. Answers for the chooser have to be queued
 * before the action that asks. Work that runs in the background is awaited as a task, or held by a
 * gate or a stalled read while the screen is inspected. Store notices and deferred deletions
 * arrive through the event loop, so tests settle before reading widgets.
 */
#include "ui/features/Music/DrumKitsView.h"

#include "core/ProducerProfile.h"
#include "models/Models.h"
#include "platform/ArchiveReason.h"
#include "platform/FileWork.h"
#include "platform/Settings.h"
#include "services/Music/AudioPlayerService.h"
#include "services/Music/MediaLibraryService.h"
#include "store/ModelContainer.h"
#include "store/ModelContext.h"
#include "support/PictureFixtures.h"
#include "support/AccountProbe.h"
#include "support/AudioPlayerFakes.h"
#include "support/AwaitTask.h"
#include "support/CardGrids.h"
#include "support/DiskSpace.h"
#include "support/FileWorkGate.h"
#include "support/StalledRead.h"
#include "support/Screenshot.h"
#include "support/TemporaryHome.h"
#include "support/ZipFixture.h"
#include "ui/design/EmptyState.h"
#include "ui/design/FileChooser.h"
#include "ui/design/LibraryHero.h"
#include "ui/design/StatusBadge.h"
#include "ui/features/Music/AssetLinksEditor.h"
#include "ui/features/Music/DrumKitCovers.h"
#include "ui/features/Music/DrumKitGrid.h"
#include "ui/features/Music/DrumKitWorkspaceView.h"
#include "ui/features/Music/DrumSampleTree.h"

#include <QAbstractButton>
#include <QApplication>
#include <QBuffer>
#include <QProgressBar>
#include <QTimer>
#include <QComboBox>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QDirIterator>
#include <QFileInfo>
#include <QFrame>
#include <QImage>
#include <QImageReader>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QTabBar>
#include <QTest>
#include <QToolButton>
#include <QTreeView>

#include <gtest/gtest.h>

using namespace zd;
using namespace zd::ui;
using zd::test::ZipMember;

namespace {

// Marks the end of one import and whether the screen still showed the overlay at that moment.
QCoro::Task<> importAndMark(DrumKitsView* view, QString archive, bool* done, bool* overlayAfter)
{
    // The archive is taken by value because a coroutine keeps its parameters in its own frame
    // across the suspension. The view and both flags are plain pointers, so the caller must keep
    // them alive until the import ends.
    co_await view->importArchive(std::move(archive));
    *done = true;
    *overlayAfter = view->busy() && !view->overlay()->isHidden();
}

// Members are destroyed in reverse order of declaration, so the temporary home, declared first,
// outlasts the store and the view that use files in it.
class DrumKitsViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The store is opened inside the temporary home, so what a test saves goes away with its
        // fixture.
        store = test::openAccountStore(home.path());
        // The chooser and the audio service are reached through shared statics, while the fakes
        // belong to this fixture. What is installed here has to be taken out again in TearDown.
        FileChooser::setShared(&chooser);
        AudioPlayerService::shared().setEngineFactory(fakes.factory());
    }
    void TearDown() override
    {
        // Both shared hooks are cleared before the fixture's members die; otherwise the next test
        // could reach a chooser or a factory that no longer exists.
        AudioPlayerService::shared().setEngineFactory({});
        FileChooser::setShared(nullptr);
        // The view goes while the store is still alive, and settling afterwards delivers the
        // deletions its widgets posted, so they do not spill into the next test.
        view.reset();
        settle();
    }

    DrumKitsView& makeView()
    {
        // The lambda reads the generation at the moment it is called, not when the view is built.
        // A test switches the account by assigning a new id to the member, without telling the
        // view.
        view = std::make_unique<DrumKitsView>(store, DrumKitsView::Environment { [this] { return generation; } });
        view->resize(1100, 760);
        return *view;
    }
    QString zip(const QString& name, const std::vector<ZipMember>& members) const
    {
        // Archives are written to the scratch folder, so they are not counted among the library's
        // files.
        const QString path = QDir(home.scratch()).filePath(name);
        test::writeZip(path, members);
        return path;
    }
    // Runs the import to its end, success or failure, before returning. Tests that look at the
    // screen halfway through call importArchive themselves and keep the task.
    void import(const QString& archive) { test::awaitTask(view->importArchive(archive)); }
    // Fetches from the store on each call, so a test sees the current records and not a list taken
    // earlier.
    std::vector<std::shared_ptr<DrumKit>> kits() { return store->mainContext().fetch<DrumKit>(); }
    // Brings the screen up to date with what was posted to it. The middle call is needed because
    // processEvents does not deliver DeferredDelete events by itself; the last pass handles
    // whatever those deletions posted in turn.
    static void settle()
    {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
    // Presses the button with exactly this text. The ASSERT and FAIL macros return from this
    // function alone, so a missing button is recorded as a failure while the calling test goes on.
    static void answer(QMessageBox* box, const QString& text)
    {
        ASSERT_NE(box, nullptr);
        for (QAbstractButton* button : box->buttons())
            if (button->text() == text) {
                button->click();
                settle();
                // Leaves the loop at once: the click closes the box and settling may have deleted
                // it together with its buttons.
                return;
            }
        FAIL() << "no button " << text.toStdString();
    }

    test::TemporaryHome home;
    std::shared_ptr<ModelContainer> store;
    ScriptedFileChooser chooser;
    test::FakeLibrary fakes;
    // Stands for the signed-in account in the view's environment; a new value means another
    // account.
    QUuid generation = QUuid::createUuid();
    // Held by pointer so that a test can destroy the screen in the middle of an import or build a
    // second one.
    std::unique_ptr<DrumKitsView> view;
};

// An archive on a drive that stopped answering: the program's end does not wait for its copy. The
// import ends with no kit, and the library holds nothing of it, then or once the read comes back.
TEST_F(DrumKitsViewTest, TheProgramsEndDoesNotWaitForAnArchiveWhoseReadNeverComesBack)
{
    makeView();
    view->show();
    const auto filesInTheLibrary = [] {
        QStringList files;
        // Hidden and system entries are listed too, so a leftover under a temporary dotted name
        // would also show up in the comparison.
        QDirIterator it(MediaLibraryService::root(), QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (it.hasNext())
            files << it.next();
        return files;
    };
    const QString archive = zip(QStringLiteral("Stalled.zip"), { { "Kick.wav" } });
    // Taken after the view and its store exist, so files they made themselves do not count as
    // traces of the import.
    const QStringList before = filesInTheLibrary();
    // Installed after the archive is written and before the import starts, so the read that gets
    // stuck is the import's.
    test::StalledRead stall(0);
    bool done = false;
    bool overlayAfter = false;
    // The task is kept in a local and not awaited: waiting here would block on the very read that
    // is being held.
    QCoro::Task<> importing = importAndMark(view.get(), archive, &done, &overlayAfter);
    ASSERT_TRUE(stall.waitForStall());
    test::endFileWork();
    // Checked before the stall is released. If the read had already come back, the lines below
    // would prove nothing about ending without it.
    EXPECT_TRUE(stall.holding()) << "the end waited for the read";
    // The coroutine has run to its end although its read is still stuck, and the flag written
    // after it shows the overlay was already down.
    EXPECT_TRUE(done);
    EXPECT_FALSE(overlayAfter);
    EXPECT_TRUE(kits().empty());
    EXPECT_EQ(filesInTheLibrary(), before);
    const QDir drumKits(QDir(MediaLibraryService::root()).filePath(QStringLiteral("Drum Kits")));
    EXPECT_TRUE(drumKits.entryList({ QStringLiteral("Stalled*") }, QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty())
        << "the kit's folder, made before the archive was read, is gone";
    // Now the late read returns. The same two checks run again after settling, since a worker that
    // wakes up could still write its file or make the kit.
    ASSERT_TRUE(stall.letGo());
    settle();
    EXPECT_EQ(filesInTheLibrary(), before);
    EXPECT_TRUE(kits().empty());
}

// The empty state's button leads to the chooser for ZIP files, and cancelling that chooser leaves
// the store as it was.
TEST_F(DrumKitsViewTest, EmptyStoreInvitesAnImport)
{
    makeView();
    EXPECT_FALSE(view->emptyState()->isHidden());
    EXPECT_EQ(view->emptyState()->title(), QStringLiteral("Добавь свой первый набор"));
    EXPECT_EQ(view->hero()->countText(), QStringLiteral("0 наборов · На этом компьютере"));
    // Queued before the click, because the chooser is asked while the click is being handled.
    chooser.cancelNext();
    ASSERT_NE(view->emptyState()->actionButton(), nullptr);
    view->emptyState()->actionButton()->click();
    settle();
    ASSERT_EQ(chooser.asked().size(), 1u);
    EXPECT_EQ(chooser.asked()[0].kind, FileChooser::Kind::OpenFiles);
    EXPECT_EQ(chooser.asked()[0].request.nameFilters, QStringList { QStringLiteral("ZIP (*.zip)") });
    EXPECT_TRUE(kits().empty());
}

// Follows one import from the button to the record, its samples and the grid. The name comes from
// the archive, "Boom Pack.zip" giving "Boom Pack", and the folder inside it becomes the sample's
// category.
TEST_F(DrumKitsViewTest, ImportCreatesTheKitWithProducerCreditsAndOpensIt)
{
    makeView();
    const QString archive = zip(QStringLiteral("Boom Pack.zip"), { { "Kicks/Kick 1.wav" }, { "readme.txt" } });
    chooser.answer({ archive });
    view->importButton()->click();
    // A click hands back no task to await, so the test turns the event loop until the sheet opens,
    // for at most 60 seconds.
    ASSERT_TRUE(QTest::qWaitFor([this] { return view->sheet() != nullptr; }, 60000));

    ASSERT_EQ(kits().size(), 1u);
    const auto kit = kits().front();
    EXPECT_EQ(kit->name(), QStringLiteral("Boom Pack"));
    EXPECT_EQ(*kit->workspacePath(), MediaLibraryService::drumKitFolder(QStringLiteral("Boom Pack"), kit->id()) + QStringLiteral("/Files"));
    EXPECT_TRUE(QFileInfo(*kit->sourceArchivePath()).isFile());
    // No producer name in the profile reads as "Producer".
    EXPECT_EQ(kit->copyrightOwner(), QStringLiteral("Producer"));
    // Of the two members only the WAV becomes a sample; readme.txt is left out of the count.
    ASSERT_EQ(kit->samples().size(), 1u);
    const auto sample = kit->samples().front();
    // "Kicks/Kick 1.wav" is split into the category "Kicks" and the title "Kick 1", without the
    // suffix.
    EXPECT_EQ(sample->title(), QStringLiteral("Kick 1"));
    EXPECT_EQ(sample->category(), QStringLiteral("Kicks"));
    EXPECT_EQ(sample->artist(), QStringLiteral("Producer"));
    EXPECT_EQ(sample->producer(), QStringLiteral("Producer"));
    EXPECT_EQ(sample->copyright(), QStringLiteral("© %1 Producer").arg(QDate::currentDate().year()));
    EXPECT_EQ(view->selected(), kit->id());
    EXPECT_EQ(view->sheet()->workspace()->kit(), kit);
    settle();  // the store's change notice reaches the grid on the next turn of the event loop
    EXPECT_EQ(view->model()->index(0).data(DrumKitListModel::InfoRole).toString(), QStringLiteral("1 сэмпл · v1.0"));
    EXPECT_EQ(view->hero()->countText(), QStringLiteral("1 набор · На этом компьютере"));
    EXPECT_TRUE(view->emptyState()->isHidden());
}

// Two imports in a row show the order of the grid. "Textures" is imported second and stands first,
// which sorting by name would not give, as "Old" comes before it in the alphabet.
TEST_F(DrumKitsViewTest, ArchiveWithoutAudioGivesAnEmptyKitFirstInTheGrid)
{
    makeView();
    import(zip(QStringLiteral("Old.zip"), { { "a.wav" } }));
    import(zip(QStringLiteral("Textures.zip"), { { "readme.txt" }, { "art.png", "png" } }));
    settle();  // the store's change notice reaches the grid on the next turn of the event loop
    ASSERT_EQ(view->model()->rowCount(), 2);
    const QModelIndex first = view->model()->index(0);
    EXPECT_EQ(first.data(Qt::DisplayRole).toString(), QStringLiteral("Textures"));
    EXPECT_EQ(first.data(DrumKitListModel::InfoRole).toString(), QStringLiteral("0 сэмплов · v1.0"));
    EXPECT_EQ(first.data(DrumKitListModel::StatusRole).toString(), QStringLiteral("Черновик"));
    ASSERT_NE(view->sheet(), nullptr);
    // The sheet moved on to the newest kit; it did not stay with the one the first import had
    // opened.
    EXPECT_EQ(view->sheet()->workspace()->kit()->name(), QStringLiteral("Textures"));
}

TEST_F(DrumKitsViewTest, FailedImportShowsTheArchiveErrorAndCreatesNothing)
{
    makeView();
    const QString fake = QDir(home.scratch()).filePath(QStringLiteral("Fake.zip"));
    QFile file(fake);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not a zip");
    // Closing writes out the buffered bytes, so the import reads the nine characters and not an
    // empty file.
    file.close();
    import(fake);
    ASSERT_NE(view->errorAlert(), nullptr);
    EXPECT_EQ(view->errorAlert()->windowTitle(), QStringLiteral("Не удалось выполнить действие"));
    EXPECT_EQ(view->errorAlert()->text(), QStringLiteral("Ошибка архива: файл не является ZIP-архивом"))
        << "the reason in Russian, never the archive library's English";
    EXPECT_TRUE(kits().empty());
    // A failed import has to take the overlay down as well, or the screen would stay covered
    // behind the alert.
    EXPECT_FALSE(view->busy());
    EXPECT_EQ(view->sheet(), nullptr);
}

// A ZIP bomb picked in the screen: 64 MiB of silence in a few dozen kilobytes. The import stops,
// says why in Russian, and nothing of it stays in the library.
TEST_F(DrumKitsViewTest, ABombIsRefusedWithItsReasonAndLeavesNoFiles)
{
    // 64 MiB is 67,108,864 bytes, so an archive smaller than about 335,000 bytes is exceeded more
    // than 200 times. The second member does that alone; the small first one is there so that an
    // ordinary file has to disappear too.
    makeView();
    import(zip(QStringLiteral("Bomb.zip"), { { QStringLiteral("Kick.wav"), "RIFF" },
                                             { QStringLiteral("Silence.wav"), {}, ZipMember::Kind::File, {}, 64 * 1024 * 1024 } }));
    ASSERT_NE(view->errorAlert(), nullptr);
    EXPECT_EQ(view->errorAlert()->text(), QStringLiteral("Ошибка архива: распакованные файлы больше архива более чем в 200 раз "
                                                         "(похоже на ZIP-бомбу), распаковка остановлена"));
    EXPECT_TRUE(kits().empty());
    const QDir drumKits(QDir(MediaLibraryService::root()).filePath(QStringLiteral("Drum Kits")));
    // QDir::isEmpty is also true for a folder that does not exist, so the check holds whether the
    // import removed the folder or had not made it.
    EXPECT_TRUE(QDir(drumKits.filePath(QStringLiteral("Workspaces"))).isEmpty());
    EXPECT_TRUE(QDir(drumKits.filePath(QStringLiteral("Archives"))).isEmpty());
}

// A disk that failed to write what the import unpacked may have left any file of the kit short: no
// kit is made of it, nothing of it stays, and the alert says why.
TEST_F(DrumKitsViewTest, AKitTheDiskFailedToWriteIsNotMadeAndLeavesNoFiles)
{
    makeView();
    {
        // The failure lasts for this block alone. The import is awaited inside it, and the checks
        // and the teardown run with a disk that flushes normally again.
        test::ScopedFailingFlush failing(EIO);
        import(zip(QStringLiteral("Kit.zip"), { { QStringLiteral("Kick.wav"), "RIFF" } }));
    }
    ASSERT_NE(view->errorAlert(), nullptr);
    EXPECT_EQ(view->errorAlert()->text(), QStringLiteral("Не удалось записать файлы на диск: ошибка чтения или записи на диске"));
    EXPECT_TRUE(kits().empty());
    const QDir drumKits(QDir(MediaLibraryService::root()).filePath(QStringLiteral("Drum Kits")));
    EXPECT_TRUE(QDir(drumKits.filePath(QStringLiteral("Workspaces"))).isEmpty());
    EXPECT_TRUE(QDir(drumKits.filePath(QStringLiteral("Archives"))).isEmpty());
}

// Deleting removes the record and closes the sheet, while the unpacked files and the stored
// archive stay on disk.
TEST_F(DrumKitsViewTest, DeletingTheOpenKitClosesTheSheetAndKeepsItsFiles)
{
    makeView();
    import(zip(QStringLiteral("Kit.zip"), { { "Kick.wav" } }));
    // This shared pointer keeps the object readable after the store has dropped it; the last line
    // of the test still asks it for the archive's path.
    const auto kit = kits().front();
    const QString folder = *kit->workspacePath();
    ASSERT_NE(view->sheet(), nullptr);

    // "Отмена" leaves everything as it was.
    view->sheet()->workspace()->deleteButton()->click();
    answer(view->deleteConfirmation(), QStringLiteral("Отмена"));
    EXPECT_EQ(kits().size(), 1u);
    EXPECT_NE(view->sheet(), nullptr);

    view->sheet()->workspace()->deleteButton()->click();
    ASSERT_NE(view->deleteConfirmation(), nullptr);
    EXPECT_EQ(view->deleteConfirmation()->text(), DrumKitsView::deleteMessage);
    answer(view->deleteConfirmation(), DrumKitsView::deleteConfirm);
    EXPECT_EQ(view->sheet(), nullptr);
    // The selection is cleared together with the sheet, so the screen does not go on pointing at a
    // kit that is gone.
    EXPECT_FALSE(view->selected());
    EXPECT_TRUE(kits().empty());
    EXPECT_EQ(view->model()->rowCount(), 0);
    EXPECT_TRUE(QFileInfo(folder + QStringLiteral("/Kick.wav")).isFile());
    EXPECT_TRUE(QFileInfo(*kit->sourceArchivePath()).isFile());
}

// The overlay belongs to the running imports together: the end of one must not uncover the screen
// while another still works.
TEST_F(DrumKitsViewTest, OverlayStaysUntilEveryImportEnded)
{
    makeView();
    const QString big = zip(QStringLiteral("Big.zip"), [] {
        std::vector<ZipMember> members;
        // 300 files of 4,096 bytes make about 1.2 MB, far more work than the single small sample
        // of the archive that waits behind it.
        for (int i = 0; i < 300; ++i)
            members.push_back({ QStringLiteral("Kicks/k%1.wav").arg(i), QByteArray(4096, 'x') });
        return members;
    }());
    const QString small = zip(QStringLiteral("Small.zip"), { { "Snare.wav" } });
    bool firstDone = false;
    bool secondDone = false;
    // Both flags start at the opposite of what is expected, false for the first and true for the
    // second, so the test passes only if the marks were really written.
    bool overlayAfterFirst = false;
    bool overlayAfterSecond = true;
    auto first = importAndMark(view.get(), big, &firstDone, &overlayAfterFirst);
    auto second = importAndMark(view.get(), small, &secondDone, &overlayAfterSecond);
    // Looked at before the event loop turns: the overlay is already up when the calls return, not
    // a moment later.
    EXPECT_TRUE(view->busy());
    EXPECT_FALSE(view->overlay()->isHidden());
    ASSERT_TRUE(QTest::qWaitFor([&] { return firstDone && secondDone; }, 60000));
    // The service runs them in the order asked: the first ends while the second still runs.
    EXPECT_TRUE(overlayAfterFirst);
    EXPECT_FALSE(overlayAfterSecond);
    EXPECT_FALSE(view->busy());
    EXPECT_EQ(kits().size(), 2u);
}

// Two ways to lose the surroundings of an import, with opposite results. A screen that was closed
// does not stop the kit from being made; a changed account does.
TEST_F(DrumKitsViewTest, ImportOutlivesItsScreenButNotItsAccount)
{
    makeView();
    auto replaced = view->importArchive(zip(QStringLiteral("Replaced.zip"), { { "Kick.wav" } }));
    // The task lives on in the local variable, so the import can still be awaited after its view
    // is destroyed.
    view.reset();
    test::awaitTask(std::move(replaced));
    ASSERT_EQ(kits().size(), 1u);
    EXPECT_EQ(kits().front()->name(), QStringLiteral("Replaced"));

    makeView();
    auto otherAccount = view->importArchive(zip(QStringLiteral("Other.zip"), { { "Kick.wav" } }));
    // The account changes before the event loop has turned again, so the import finds a new
    // generation when it resumes.
    generation = QUuid::createUuid();
    test::awaitTask(std::move(otherAccount));
    // Still one kit, the "Replaced" one from above. The refused import ends silently: no sheet, no
    // alert and no overlay left behind.
    EXPECT_EQ(kits().size(), 1u);
    EXPECT_EQ(view->sheet(), nullptr);
    EXPECT_EQ(view->errorAlert(), nullptr);
    EXPECT_FALSE(view->busy());
}

// A kit imported from an archive with a folder outline, its workspace open on the sheet.
class DrumKitWorkspaceTest : public DrumKitsViewTest {
protected:
    void SetUp() override
    {
        // The base part comes first, since makeView needs the store and the import needs the
        // installed fakes.
        DrumKitsViewTest::SetUp();
        makeView();
        import(zip(QStringLiteral("Kit.zip"), { { "Kicks/Acoustic/k1.wav" }, { "Kicks/k2.wav" }, { "hat.wav" } }));
        // A fatal failure in SetUp makes the framework skip the test body, so the tests can use
        // the workspace pointer without checking it.
        ASSERT_NE(view->sheet(), nullptr);
        workspace = view->sheet()->workspace();
        kit = workspace->kit();
    }
    // Writes a file as if the user had picked it and returns its path. The name and the bytes are
    // independent, so a test may give PNG data a .jpg name. The file is closed, and so flushed,
    // when the function returns.
    QString picked(const QString& name, const QByteArray& bytes) const
    {
        const QString path = QDir(home.scratch()).filePath(QStringLiteral("picked/") + name);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(bytes);
        return path;
    }
    // A picture of one flat colour. PNG keeps colours exactly, so tests can tell which picture
    // lies on disk by comparing a single pixel.
    static QByteArray png(const QColor& color)
    {
        QImage image(40, 30, QImage::Format_RGB32);
        image.fill(color);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        return bytes;
    }
    // Reads the kit's working folder on each call, and that path is optional: it must be set when
    // this is used.
    QString inWorkspace(const QString& name) const { return QDir(*kit->workspacePath()).filePath(name); }

    // Borrowed from the open sheet and not owned. It has to be fetched again after the sheet is
    // closed and reopened.
    DrumKitWorkspaceView* workspace = nullptr;
    std::shared_ptr<DrumKit> kit;
};

// The record is changed directly and the header has to follow after a turn of the event loop; in
// the other direction, typing reaches the record at once.
TEST_F(DrumKitWorkspaceTest, HeaderFollowsTheRecord)
{
    EXPECT_EQ(workspace->currentTab(), QStringLiteral("Файлы"));
    EXPECT_EQ(workspace->countLabel()->text(), QStringLiteral("3 файла"));
    EXPECT_EQ(workspace->versionLabel()->text(), QStringLiteral("v1.0"));
    EXPECT_EQ(workspace->statusBadge()->text(), QStringLiteral("Черновик"));
    EXPECT_TRUE(workspace->buildButton()->isEnabled());
    kit->setStatus(QStringLiteral("Продан"));
    kit->setCopyrightOwner(QString());
    kit->setCopyrightYear(2025);
    settle();
    EXPECT_EQ(workspace->statusBadge()->text(), QStringLiteral("Продан"));
    // With an empty owner the line is just "© 2025 ", the trailing space included; no substitute
    // name is put in.
    EXPECT_EQ(workspace->copyrightPreview()->text(), QStringLiteral("© 2025 "));

    // The field holds "Kit" and the keys are added at its end, which gives "Kit X". No settling is
    // needed, as the record is written while typing.
    QTest::keyClicks(workspace->nameField(), QStringLiteral(" X"));
    EXPECT_EQ(kit->name(), QStringLiteral("Kit X"));
}

TEST_F(DrumKitWorkspaceTest, StatusOutsideTheFourStaysShownAndChoosable)
{
    QComboBox* picker = workspace->statusPicker();
    EXPECT_EQ(picker->count(), 4);
    EXPECT_EQ(picker->currentText(), QStringLiteral("Черновик"));

    kit->setStatus(QStringLiteral("Продан"));
    settle();
    // The stored status is none of the four offered, so it is added as a fifth entry, at index 4,
    // instead of being shown as one of them.
    ASSERT_EQ(picker->count(), 5);
    EXPECT_EQ(picker->currentText(), QStringLiteral("Продан"));

    // Picking another status and then the stored one again gives the stored text back.
    picker->setFocus();
    // Home selects the first entry and End the last, so the picker is used as from the keyboard
    // and the change goes through its own handling.
    QTest::keyClick(picker, Qt::Key_Home);
    settle();
    EXPECT_EQ(kit->status(), QStringLiteral("Черновик"));
    // The foreign entry has to stay after another status was picked; otherwise there would be no
    // way back to the stored text.
    EXPECT_EQ(picker->itemText(4), QStringLiteral("Продан"));
    QTest::keyClick(picker, Qt::Key_End);
    settle();
    EXPECT_EQ(kit->status(), QStringLiteral("Продан"));
    EXPECT_EQ(workspace->statusBadge()->text(), QStringLiteral("Продан"));
}

TEST_F(DrumKitWorkspaceTest, LinksTabAddsEditsAndKeepsTheKitsLinks)
{
    workspace->showTab(QStringLiteral("Ссылки"));
    AssetLinksEditor* editor = workspace->linksEditor();
    ASSERT_NE(editor, nullptr);
    EXPECT_TRUE(editor->isVisibleTo(workspace));
    EXPECT_TRUE(editor->rows().empty());

    editor->addButton()->click();
    editor->addButton()->click();
    settle();
    ASSERT_EQ(editor->rows().size(), 2u);
    EXPECT_EQ(editor->rows()[0]->titleField()->text(), QStringLiteral("Ссылка"));
    EXPECT_TRUE(editor->rows()[0]->urlField()->text().isEmpty());
    ASSERT_EQ(kit->links().size(), 2u);
    // The link knows its kit as well, so both ends of the relation are set when the row is added.
    EXPECT_EQ(kit->links()[0]->drumKit(), kit);

    // The field of the second row is taken before the first row is deleted. The address typed here
    // later tells whether the right link survived.
    QLineEdit* address = editor->rows()[1]->urlField();
    address->setFocus();
    QTest::keyClicks(address, QStringLiteral("https://shop.example/kit"));
    editor->rows()[0]->deleteButton()->click();
    settle();
    ASSERT_EQ(editor->rows().size(), 1u);

    // Saved with the store like every other field of the kit.
    store->mainContext().save();
    // A second container on the same file reads what was really saved, not the objects the first
    // one still holds in memory.
    ModelContainer reopened(librarySchema(), QDir(home.path()).filePath(QStringLiteral("Library.store")));
    const auto saved = reopened.mainContext().fetch<DrumKit>();
    ASSERT_EQ(saved.size(), 1u);
    ASSERT_EQ(saved[0]->links().size(), 1u);
    EXPECT_EQ(saved[0]->links()[0]->title(), QStringLiteral("Ссылка"));
    EXPECT_EQ(saved[0]->links()[0]->url(), QStringLiteral("https://shop.example/kit"));
}

TEST_F(DrumKitWorkspaceTest, BuildProposesTheNameAndReportsTheFileName)
{
    // With an empty version the proposed name is "Kit" followed by "-v" and nothing more, so
    // "Kit-v.zip".
    kit->setVersion(QString());
    chooser.cancelNext();
    test::awaitTask(workspace->build());
    ASSERT_EQ(chooser.asked().size(), 1u);
    EXPECT_EQ(chooser.asked()[0].kind, FileChooser::Kind::SavePath);
    EXPECT_EQ(chooser.asked()[0].request.nameFilters, QStringList { QStringLiteral("ZIP (*.zip)") });
    EXPECT_EQ(chooser.asked()[0].request.suggestedName, QStringLiteral("Kit-v.zip"));
    // A cancelled choice is not an error: no message appears and the build is no longer running.
    EXPECT_EQ(workspace->messageBox(), nullptr);
    EXPECT_FALSE(workspace->building());

    const QString destination = QDir(home.scratch()).filePath(QStringLiteral("out/Kit-v.zip"));
    // The target's folder is made first, so the second run meets nothing but a valid destination.
    QDir().mkpath(QFileInfo(destination).absolutePath());
    chooser.answer({ destination });
    test::awaitTask(workspace->build());
    ASSERT_NE(workspace->messageBox(), nullptr);
    EXPECT_EQ(workspace->messageBox()->windowTitle(), QStringLiteral("VELMORA CRM"));
    // The message names the file alone, without the folder it was saved to.
    EXPECT_EQ(workspace->messageBox()->text(), QStringLiteral("Архив собран: Kit-v.zip"));
    EXPECT_TRUE(QFileInfo(destination).isFile());
    EXPECT_EQ(workspace->buildButton()->text(), QStringLiteral("Собрать ZIP"));
    // The build also leaves its metadata file in the kit's working folder, beside the samples.
    EXPECT_TRUE(QFileInfo(inWorkspace(QStringLiteral("VELMORA_CRM_METADATA.json"))).isFile());
}

TEST_F(DrumKitWorkspaceTest, KitWithoutWorkspaceCannotBuildOrTakeACover)
{
    // The working folder is where a build reads and a cover is copied to. Without one, the button
    // is off and importing a cover ends quietly, with neither a path nor a message.
    kit->setWorkspacePath(std::nullopt);
    settle();
    EXPECT_FALSE(workspace->buildButton()->isEnabled());
    test::awaitTask(workspace->importCover(picked(QStringLiteral("Art.png"), png(Qt::red))));
    EXPECT_FALSE(kit->coverPath());
    EXPECT_EQ(workspace->messageBox(), nullptr);
}

TEST_F(DrumKitWorkspaceTest, CoverCopiesBesideEachOtherByExtension)
{
    // The suffix is written in capitals on purpose: "Art.PNG" has to arrive as "cover-source.png".
    chooser.answer({ picked(QStringLiteral("Art.PNG"), png(Qt::red)) });
    test::awaitTask(workspace->chooseCover());
    EXPECT_EQ(kit->coverPath(), inWorkspace(QStringLiteral("cover-source.png")));
    QTRY_VERIFY(!workspace->headerCover()->showsPlaceholder());

    test::awaitTask(workspace->importCover(picked(QStringLiteral("Other.png"), png(Qt::blue))));
    // The path is the same for both PNG pictures, so only the pixel shows that the second replaced
    // the first.
    EXPECT_EQ(QImage(inWorkspace(QStringLiteral("cover-source.png"))).pixelColor(0, 0), QColor(Qt::blue));
    // The bytes are still PNG; the name alone decides that the copy is called "cover-source.jpg".
    // The earlier PNG copy stays beside it.
    test::awaitTask(workspace->importCover(picked(QStringLiteral("Photo.jpg"), png(Qt::green))));
    EXPECT_EQ(kit->coverPath(), inWorkspace(QStringLiteral("cover-source.jpg")));
    EXPECT_TRUE(QFileInfo(inWorkspace(QStringLiteral("cover-source.png"))).isFile());

    // The current cover picked again stays as it is.
    test::awaitTask(workspace->importCover(inWorkspace(QStringLiteral("cover-source.jpg"))));
    EXPECT_TRUE(QFileInfo(inWorkspace(QStringLiteral("cover-source.jpg"))).isFile());
    EXPECT_EQ(workspace->messageBox(), nullptr);
}

TEST_F(DrumKitWorkspaceTest, FailedCoverCopyKeepsTheCover)
{
    test::awaitTask(workspace->importCover(picked(QStringLiteral("Art.png"), png(Qt::red))));
    const QString folder = QDir(home.scratch()).filePath(QStringLiteral("x.png"));
    // A folder with a picture's name has a usable suffix but cannot be copied as a file, which
    // forces the copy to fail.
    QDir().mkpath(folder);
    test::awaitTask(workspace->importCover(folder));
    ASSERT_NE(workspace->messageBox(), nullptr);
    EXPECT_TRUE(workspace->messageBox()->text().startsWith(QStringLiteral("Не удалось сохранить обложку: ")));
    EXPECT_EQ(kit->coverPath(), inWorkspace(QStringLiteral("cover-source.png")));
    EXPECT_TRUE(QFileInfo(inWorkspace(QStringLiteral("cover-source.png"))).isFile());
}

// A disk without room for the cover, or one that fills while it is written, is told with the
// copy's Russian reasons; one that refuses a new file while its bytes are free (no entries left, a
// quota reached) is told by the system's reason, not by sizes that show room. The cover the kit
// has stays, and nothing half-written is left beside it.
TEST_F(DrumKitWorkspaceTest, ACoverTheDiskCannotTakeIsToldInRussianAndTheCoverStays)
{
    test::awaitTask(workspace->importCover(picked(QStringLiteral("Art.png"), png(Qt::red))));
    QByteArray large = png(Qt::blue);
    // Padding of 262,144 zero bytes lifts the picture above both limits used below, the 1,024 free
    // bytes and the 65,536 bytes a file may reach.
    large.append(QByteArray(256 * 1024, '\0'));
    const QString big = picked(QStringLiteral("Big.png"), large);
    // Hidden entries are included, so a half-written copy under a dotted name would make the later
    // comparison fail.
    const QStringList before = QDir(*kit->workspacePath()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    workspace->showTab(QStringLiteral("Оформление"));
    view->sheet()->show();

    // The rows separate three moments of failure: the size check before the copy, the write once
    // 64 KiB are reached, and the creation of the new file. The last two rows report 300 MiB free
    // for a file of about 256 KiB, so the size check passes and the reason has to come from the
    // error number.
    const struct {
        const char* name;
        qint64 freeBytes;  // -1: what the disk says
        rlim_t fileLimit;  // 0: none
        int refusesNewFiles;  // the error number a new file is refused with; 0: none
        QString reason;
    } cases[] = {
        { "no room before the copy", 1024, 0, 0,
          QStringLiteral("Недостаточно места на диске: нужно %1, свободно 1 КБ").arg(Archive::Reason::sizeText(large.size())) },
        { "the disk fills half-way", -1, 64 * 1024, 0,
          QStringLiteral("Не удалось скопировать «Big.png»: файл больше, чем принимает этот диск") },
        { "no entries left, bytes free", 300LL * 1024 * 1024, 0, ENOSPC,
          QStringLiteral("Не удалось скопировать «Big.png»: на диске не хватает места") },
        { "the quota reached", 300LL * 1024 * 1024, 0, EDQUOT,
          QStringLiteral("Не удалось скопировать «Big.png»: превышена квота на диске") },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        {
            // The optionals let a row switch on just the obstacles it names. They live until the
            // block closes, after the message has appeared, so the obstacle lasts through the
            // whole copy and is gone before the files are examined.
            std::optional<test::ScopedFreeSpace> disk;
            if (c.freeBytes >= 0)
                disk.emplace(c.freeBytes);
            std::optional<test::ScopedFileSizeLimit> limit;
            if (c.fileLimit > 0)
                limit.emplace(c.fileLimit);
            std::optional<test::ScopedNoNewEntries> entries;
            if (c.refusesNewFiles)
                entries.emplace(*kit->workspacePath(), c.refusesNewFiles);
            chooser.answer({ big });
            workspace->chooseCoverButton()->click();
            QTRY_VERIFY(workspace->messageBox() != nullptr);
        }
        EXPECT_TRUE(workspace->messageBox()->isVisible());
        EXPECT_EQ(workspace->messageBox()->text(), QStringLiteral("Не удалось сохранить обложку: ") + c.reason);
        EXPECT_EQ(kit->coverPath(), inWorkspace(QStringLiteral("cover-source.png")));
        // The name of the cover would be the same after a partial overwrite, so the red pixel
        // proves that its contents are untouched.
        EXPECT_EQ(QImage(inWorkspace(QStringLiteral("cover-source.png"))).pixelColor(0, 0), QColor(Qt::red));
        EXPECT_EQ(QDir(*kit->workspacePath()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), before);
        if (c.refusesNewFiles == ENOSPC) {
            EXPECT_FALSE(test::saveScreenshot(*workspace->messageBox(), QStringLiteral("drum-kit-cover-no-entries-left"),
                                              workspace->messageBox()->size()).isEmpty());
        }
        // The box is closed and settled before the next row; otherwise the wait for a message
        // would be satisfied by this old one.
        workspace->messageBox()->close();
        settle();
        // A click on a disabled button does nothing, so the next row must not start before the
        // button has been given back.
        QTRY_VERIFY(workspace->chooseCoverButton()->isEnabled());
    }
}

// The picture is copied off the GUI thread: while the copy is held the window goes on, "Выбрать
// обложку" shows that it runs and cannot be pressed; let through, the kit takes its cover.
TEST_F(DrumKitWorkspaceTest, TheCoverIsCopiedOffTheGuiThreadWhileTheButtonShowsIt)
{
    workspace->showTab(QStringLiteral("Оформление"));
    view->sheet()->show();
    QPushButton* button = workspace->chooseCoverButton();
    // Set up before the click, so that the copy is caught before it can do its work.
    test::FileWorkGate gate;
    chooser.answer({ picked(QStringLiteral("Art.png"), png(Qt::red)) });
    button->click();
    ASSERT_TRUE(gate.waitForHeldWork());

    bool windowWentOn = false;
    // A timer of zero fires on the next turn of the event loop. If the copy blocked the GUI
    // thread, it would not fire while the gate is shut.
    QTimer::singleShot(0, workspace, [&] { windowWentOn = true; });
    QTRY_VERIFY(windowWentOn);
    EXPECT_TRUE(workspace->copyingCover());
    EXPECT_FALSE(button->isEnabled());
    EXPECT_TRUE(button->findChild<QProgressBar*>()->isVisibleTo(view->sheet()));
    // The kit gets its path after the copy, so a held copy leaves the record without a cover.
    EXPECT_FALSE(kit->coverPath());

    gate.open();
    QTRY_VERIFY(kit->coverPath() == inWorkspace(QStringLiteral("cover-source.png")));
    // Waited for separately, since the record may have its path a moment before the button returns
    // to its resting state.
    QTRY_VERIFY(button->isEnabled());
    EXPECT_FALSE(button->findChild<QProgressBar*>()->isVisibleTo(view->sheet()));
    EXPECT_EQ(button->text(), QStringLiteral("Выбрать обложку"));
    EXPECT_FALSE(gate.ranOnTheGuiThread());
}

// A cover whose kit went while it was copied, or whose account changed, lands nowhere: the kit's
// working folder keeps what it had and holds no copy of it.
TEST_F(DrumKitWorkspaceTest, ACoverCopiedForAKitOrAccountThatWentLandsNothing)
{
    test::awaitTask(workspace->importCover(picked(QStringLiteral("Art.png"), png(Qt::red))));
    // Copied out now, because the folder is still examined after the kit itself was removed from
    // the store.
    const QString folder = *kit->workspacePath();
    const QStringList before = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    const QString blue = picked(QStringLiteral("Blue.png"), png(Qt::blue));

    // The deletion comes last because the second round still needs the kit to start its import
    // from.
    for (const char* what : { "the account changed", "the kit was deleted" }) {
        SCOPED_TRACE(what);
        test::FileWorkGate gate;
        QCoro::Task<> importing = workspace->importCover(blue);
        // The change below must fall in the middle of the import: after it has started, and before
        // its file work is allowed to run.
        ASSERT_TRUE(gate.waitForHeldWork());
        if (QLatin1String(what) == QLatin1String("the account changed")) {
            generation = QUuid::createUuid();
        } else {
            store->mainContext().remove(kit);
            settle();
        }
        gate.open();
        test::awaitTask(std::move(importing));
        EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), before);
        // The blue picture would have taken the same file name, so the list of names alone could
        // not reveal an overwrite.
        EXPECT_EQ(QImage(QDir(folder).filePath(QStringLiteral("cover-source.png"))).pixelColor(0, 0), QColor(Qt::red));
        EXPECT_EQ(kit->coverPath(), QDir(folder).filePath(QStringLiteral("cover-source.png")));
    }
}

// A picture on a drive that stopped answering: the program's end does not wait for its copy. The
// kit keeps the cover it had, the working folder holds no part of the copy, then or once the
// read comes back.
TEST_F(DrumKitWorkspaceTest, TheProgramsEndDoesNotWaitForACoverWhoseReadNeverComesBack)
{
    test::awaitTask(workspace->importCover(picked(QStringLiteral("Art.png"), png(Qt::red))));
    const QString folder = *kit->workspacePath();
    const auto inFolder = [&] { return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot); };
    // The red cover is imported completely before the read is stalled, so this list describes a
    // finished state.
    const QStringList before = inFolder();
    test::StalledRead stall(0);
    QCoro::Task<> importing = workspace->importCover(picked(QStringLiteral("Blue.png"), png(Qt::blue)));
    ASSERT_TRUE(stall.waitForStall());
    test::endFileWork();
    EXPECT_TRUE(stall.holding()) << "the end waited for the read";
    // The workspace no longer counts itself as copying although the read is still held, so nothing
    // waits for the drive.
    EXPECT_FALSE(workspace->copyingCover());
    EXPECT_EQ(inFolder(), before);
    ASSERT_TRUE(stall.letGo());
    // Gives a worker that wakes up late the chance to deliver its result; the folder and the cover
    // have to be the same as before.
    settle();
    EXPECT_EQ(inFolder(), before);
    EXPECT_EQ(QImage(QDir(folder).filePath(QStringLiteral("cover-source.png"))).pixelColor(0, 0), QColor(Qt::red));
    EXPECT_EQ(kit->coverPath(), QDir(folder).filePath(QStringLiteral("cover-source.png")));
}

// The outline puts folders before files, so "Kicks" is row 0 and "hat" row 1 although "hat" comes
// first in the alphabet.
TEST_F(DrumKitWorkspaceTest, OutlineShowsFoldersPlaysAndEditsSamples)
{
    DrumSampleTreeModel* model = workspace->treeModel();
    ASSERT_EQ(model->rowCount(), 2);
    EXPECT_EQ(model->index(0, 0).data().toString(), QStringLiteral("Kicks"));
    EXPECT_EQ(model->index(1, 0).data().toString(), QStringLiteral("hat"));
    const QModelIndex kicks = model->index(0, 0);
    ASSERT_EQ(model->rowCount(kicks), 2);
    // A folder is identified by its whole path in the kit, "Kicks/Acoustic", so folders of the
    // same name under different parents stay distinct.
    EXPECT_EQ(model->index(0, 0, kicks).data(DrumSampleTreeModel::IdRole).toString(), QStringLiteral("Kicks/Acoustic"));
    EXPECT_EQ(model->index(1, 0, kicks).data().toString(), QStringLiteral("k2"));

    // The play button of a row: starts, pauses, resumes the file through the shared player.
    const auto hat = model->sampleAt(model->index(1, 0));
    // The sample's path is registered with the fake engines before the play button asks for it.
    fakes.add(hat->filePath(), 1.0);
    QTreeView* tree = workspace->tree();
    view->sheet()->show();
    settle();
    // Rows have a position only once the sheet is shown and laid out. The buttons are painted by
    // the delegate and are not widgets, so the test clicks at the rectangles the delegate
    // computes.
    const QRect row = tree->visualRect(model->index(1, 0));
    const QPoint play = DrumSampleRowDelegate::playRect(row).center();
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, play);
    ASSERT_NE(fakes.last(hat->filePath()), nullptr);
    EXPECT_TRUE(fakes.last(hat->filePath())->playing);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, play);
    EXPECT_FALSE(fakes.last(hat->filePath())->playing);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, play);
    EXPECT_TRUE(fakes.last(hat->filePath())->playing);
    // The player is shared by the whole process, so it is stopped here before the test goes on to
    // the editor.
    AudioPlayerService::shared().stop();

    // The edit button opens the form; a new title shows in the outline at once.
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, DrumSampleRowDelegate::editRect(row).center());
    SampleMetadataEditor* editor = workspace->sampleEditor();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->size(), QSize(560, 680));
    EXPECT_EQ(editor->pathValue()->text(), QStringLiteral("hat.wav"));
    editor->field(QStringLiteral("Title"))->clear();
    QTest::keyClicks(editor->field(QStringLiteral("Title")), QStringLiteral("Open Hat"));
    QTest::keyClicks(editor->field(QStringLiteral("BPM")), QStringLiteral("x"));  // not a number: kept
    EXPECT_EQ(hat->bpm(), 0);
    // The rejected "x" is still in the field; without clearing it, the text would be "x140" and
    // not a number.
    editor->field(QStringLiteral("BPM"))->clear();
    QTest::keyClicks(editor->field(QStringLiteral("BPM")), QStringLiteral("140"));
    EXPECT_EQ(hat->title(), QStringLiteral("Open Hat"));
    EXPECT_EQ(hat->bpm(), 140);
    settle();
    // The row keeps its place, so the index is asked again and gives the new title without the
    // outline being reopened.
    EXPECT_EQ(model->index(1, 0).data().toString(), QStringLiteral("Open Hat"));
    editor->doneButton()->click();
    settle();
    EXPECT_EQ(workspace->sampleEditor(), nullptr);
}

// A picked cover of 1 by 1,000,000 pixels (a few kilobytes): cut to its centre pixel before it is
// scaled, so it fills the square at once. Scaled first, as a fill of the whole picture, it would
// be a canvas of 220 by 220 million pixels (a strip of 30,000 already took seconds and gigabytes).
TEST_F(DrumKitWorkspaceTest, ATallStripCoverFillsTheSquareFromItsCentre)
{
    QImage strip(1, 1'000'000, QImage::Format_RGB32);
    strip.fill(Qt::red);
    // The green band covers 200 rows, 499,900 to 500,099. The centre of a million rows lies about
    // 100 rows from either edge, so rounding the cut by a pixel does not matter.
    for (int y = 499'900; y < 500'100; ++y)
        strip.setPixelColor(0, y, Qt::green);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    strip.save(&buffer, "PNG");
    // Confirms the premise: a file below 16,384 bytes gives no hint by its size of how tall the
    // picture is.
    ASSERT_LT(bytes.size(), 16 * 1024);

    test::awaitTask(workspace->importCover(picked(QStringLiteral("Strip.png"), bytes)));
    ASSERT_EQ(kit->coverPath(), inWorkspace(QStringLiteral("cover-source.png")));
    const QImage square = DrumKitCovers::filled(*kit->coverPath(), QSize(220, 220));
    ASSERT_EQ(square.size(), QSize(220, 220));
    // Two corners and the middle are enough: had more of the strip been fitted into the square,
    // the corners would be red.
    for (const QPoint point : { QPoint(0, 0), QPoint(110, 110), QPoint(219, 219) })
        EXPECT_EQ(square.pixelColor(point), QColor(Qt::green)) << point.x() << "," << point.y();
    QTRY_VERIFY(!workspace->headerCover()->showsPlaceholder());
    QTRY_VERIFY(!workspace->artworkCover()->showsPlaceholder());
}

// The image plugins of the distribution read WebP and TIFF covers; the picker offers only what
// the installed plugins can read.
TEST_F(DrumKitWorkspaceTest, WebpAndTiffCoversShowAndThePickerOffersOnlyReadableFormats)
{
    for (const char* format : { "webp", "tiff" }) {
        SCOPED_TRACE(format);
        QImage image(64, 48, QImage::Format_RGB32);
        image.fill(QColor(40, 90, 200));
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        ASSERT_TRUE(image.save(&buffer, format)) << "the distribution's image plugins are installed";
        test::awaitTask(workspace->importCover(picked(QStringLiteral("Art.") + QLatin1String(format), bytes)));
        ASSERT_TRUE(kit->coverPath());
        const QImage cover = DrumKitCovers::filled(*kit->coverPath(), QSize(92, 92));
        ASSERT_EQ(cover.size(), QSize(92, 92));
        // The formats may store colours with small losses, so the blue channel may differ from 200
        // by up to 11.
        EXPECT_LT(std::abs(cover.pixelColor(46, 46).blue() - 200), 12);
    }

    chooser.cancelNext();
    test::awaitTask(workspace->chooseCover());
    ASSERT_FALSE(chooser.asked().empty());
    // Value(0) gives an empty string when no filter was asked for, so the checks below fail with a
    // message instead of the test crashing.
    const QString filter = chooser.asked().back().request.nameFilters.value(0);
    for (const char* suffix : { "*.png", "*.jpg", "*.jpeg", "*.webp", "*.tif", "*.tiff" })
        EXPECT_TRUE(filter.contains(QLatin1String(suffix))) << suffix << " in " << filter.toStdString();
    // Takes the patterns out of the filter's brackets: from "Name (*.png *.jpg)" the section
    // leaves "*.png *.jpg)", chopping drops the bracket, and the split gives "*.png" and "*.jpg".
    for (const QString& pattern : filter.section(u'(', 1).chopped(1).split(u' ')) {
        // Drops the "*." so that "*.png" becomes "png", the form in which Qt lists its readable
        // formats.
        const QString suffix = pattern.mid(2);
        EXPECT_TRUE(QImageReader::supportedImageFormats().contains(suffix.toLatin1()))
            << suffix.toStdString() << " is offered, but no plugin reads it";
    }
}

TEST_F(DrumKitWorkspaceTest, CoverOfAMissingFileShowsThePlaceholder)
{
    // The path is set on the record directly, as if the file had been removed after it was chosen.
    kit->setCoverPath(QDir(home.scratch()).filePath(QStringLiteral("gone.png")));
    settle();
    EXPECT_TRUE(workspace->headerCover()->showsPlaceholder());
    EXPECT_TRUE(workspace->artworkCover()->showsPlaceholder());
}

// Covers are read on the picture thread, never while the window paints: a picked file of a few
// hundred bytes whose header claims a progressive canvas of 40,000 by 40,000 pixels is refused
// there (it took 45 seconds and 3 GB in the paint), and the placeholder stays; the cover picked
// after it shows.
TEST_F(DrumKitWorkspaceTest, ACoverTooLargeToDecodeKeepsThePlaceholderAndTheNextCoverShows)
{
    // The sheet is shown so that its covers are painted and the reading really starts.
    view->sheet()->show();
    settle();
    test::awaitTask(workspace->importCover(picked(QStringLiteral("Bomb.jpg"), test::claimingJpeg({ 40000, 40000 }, true, true))));
    // The copy itself succeeds, because it does not look at the canvas. The refusal comes later,
    // when the picture is decoded: 40,000 by 40,000 is 1.6 billion pixels.
    ASSERT_EQ(kit->coverPath(), inWorkspace(QStringLiteral("cover-source.jpg")));
    EXPECT_TRUE(DrumKitCovers::filled(*kit->coverPath(), QSize(92, 92)).isNull());
    settle();
    // Waits until the reading is over. The placeholder also stands there while a cover is being
    // read, so checking earlier would pass without the refusal.
    QTRY_VERIFY(!DrumKitCovers::Shelf::shared().isReading());
    EXPECT_TRUE(workspace->headerCover()->showsPlaceholder());
    EXPECT_TRUE(workspace->artworkCover()->showsPlaceholder());

    test::awaitTask(workspace->importCover(picked(QStringLiteral("Art.png"), png(QColor(40, 90, 200)))));
    // A refused picture must not block the thread's later work: the next cover has to reach both
    // places.
    QTRY_VERIFY(!workspace->headerCover()->showsPlaceholder());
    QTRY_VERIFY(!workspace->artworkCover()->showsPlaceholder());
    const QImage shown = workspace->headerCover()->grab().toImage();
    EXPECT_EQ(shown.pixelColor(shown.width() / 2, shown.height() / 2 - 4), QColor(40, 90, 200));
}

TEST_F(DrumKitWorkspaceTest, Screenshots)
{
    test::awaitTask(workspace->importCover(picked(QStringLiteral("Art.png"), png(QColor(40, 90, 200)))));
    // The grid lies under the sheet, so the sheet is closed before the grid is captured.
    view->closeKit();
    settle();
    // The card's cover is read on the picture thread once the grid first paints it.
    QTRY_VERIFY(!DrumKitCovers::Shelf::shared().isReading());
    settle();
    EXPECT_FALSE(test::saveScreenshot(*view, QStringLiteral("drum-kits-grid")).isEmpty());

    view->openKit(kit);
    // Closing the kit took the earlier sheet with it, so the workspace pointer from SetUp is
    // replaced before it is used again.
    workspace = view->sheet()->workspace();
    workspace->tree()->expand(workspace->treeModel()->index(0, 0));
    EXPECT_FALSE(test::saveScreenshot(*view->sheet(), QStringLiteral("drum-kit-workspace-files"), view->sheet()->size()).isEmpty());
    workspace->showTab(QStringLiteral("Copyright"));
    EXPECT_FALSE(test::saveScreenshot(*view->sheet(), QStringLiteral("drum-kit-workspace-copyright"), view->sheet()->size()).isEmpty());
    workspace->editSample(kit->samples().front());
    EXPECT_FALSE(test::saveScreenshot(*workspace->sampleEditor(), QStringLiteral("drum-sample-editor"), QSize(560, 680)).isEmpty());
}

} // namespace

TEST_F(DrumKitsViewTest, KitCardsStandInAsManyColumnsAsFitAndGrowToTheirColumns)
{
    // The kits are inserted as bare records before the view is built; the grid needs cards here,
    // not samples or files.
    for (int i = 0; i < 3; ++i)
        store->mainContext().insert(DrumKit::create(QStringLiteral("Кит %1").arg(i + 1)));
    makeView();
    // Tall enough for two rows of cards: nothing needs to scroll.
    view->resize(view->width(), 1200);
    view->show();
    settle();
    QListView* grid = view->grid();
    // The narrowest cell is 290 pixels, a card of 270 and 20 for the space around it.
    const int narrowest = 270 + 20;
    EXPECT_GT(test::checkColumnsAcrossWidths(*view, *grid, narrowest, 860, 1060), 10);
    // A card is as wide as its column, not the narrowest card's width.
    view->resize(1500, 760);
    // The new width reaches the grid's layout through the event loop, so the cell is measured
    // after settling.
    settle();
    const QRect cell = grid->visualRect(grid->model()->index(0, 0));
    EXPECT_EQ(cell.width(), test::sharedCellWidth(*grid, narrowest, 420 + 20)) << "the card fills its column";
    // A second check without the helper's arithmetic: cards left at their narrowest would have
    // cells of 290 pixels and fail it.
    EXPECT_GT(cell.width(), 340);
    EXPECT_FALSE(test::saveScreenshot(*view, QStringLiteral("drum-kits-wide"), QSize(1500, 760)).isEmpty());
}
