/*
 * Runs the loops screen as a user would: importing audio, searching, playing, editing and
 * deleting, with the picker's answers and the player's files set by the test. Most tests put loops
 * in the store or import them, call settle(), then read the grid's model, the open sheet and the
 * hero's count. The grid shows the newest loop first, so creation times decide which row a loop
 * gets. Further cases check where the editor's window is placed and how wide the cards are.
 */
#include "music_support.h"

#include "support/CardGrids.h"
#include "support/Screenshot.h"

#include "ui/design/EmptyState.h"
#include "ui/design/LibraryHero.h"
#include "ui/design/SheetPlacement.h"
#include "ui/features/Music/LoopGrid.h"
#include "ui/features/Music/LoopsView.h"
#include "ui/features/Music/RecordForm.h"

#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QSlider>
#include <QToolButton>

#include <cmath>
#include <limits>

using namespace zd;
using namespace zd::ui;

namespace {

class LoopsViewTest : public test::MusicScreenTest {
protected:
    std::unique_ptr<LoopsView> makeView()
    {
        auto view = std::make_unique<LoopsView>(store, environment);
        view->resize(1100, 800);
        view->show();
        settle();
        return view;
    }
    // ageSeconds puts the creation time back, 30 giving a time 30,000 ms earlier, so a larger age
    // means a lower place in the grid. Loops made in quick succession could otherwise share a
    // millisecond and have no certain order.
    std::shared_ptr<Loop> addLoop(const QString& name, const QString& genre = QString(), double ageSeconds = 0)
    {
        auto loop = Loop::create(name, std::nullopt);
        loop->setGenre(genre);
        loop->setCreatedAt(Timestamp { loop->createdAt().msSince1970 - ageSeconds * 1000 });
        context().insert(loop);
        return loop;
    }
    std::vector<std::shared_ptr<Loop>> loops()
    {
        // The reverse of the grid's order: without a search, the last entry here is row 0 there.
        FetchDescriptor<Loop> oldestFirst;
        oldestFirst.sortBy = { { Loop::f_createdAt, true } };
        return context().fetch<Loop>(oldestFirst);
    }
    void importThroughTheButton(LoopsView& view, const QStringList& paths)
    {
        // The answer must be in place before the click that opens the picker.
        chooser.answer(paths);
        view.importButton()->click();
        // The copies run in the background; the button comes back once the loops are made.
        QTRY_VERIFY(!view.importing());
        settle();
    }
    QString loopsFolder() const { return QDir(library()).filePath(QStringLiteral("Loops")); }
    static QStringList shownNames(const LoopsView& view)
    {
        // Names in row order, so one comparison checks both the filter and the sorting.
        QStringList names;
        for (int row = 0; row < view.model()->rowCount(); ++row)
            names << view.model()->index(row).data().toString();
        return names;
    }
    static void closeSheet(LoopsView& view)
    {
        // view.sheet() is null after this, so a pointer to the sheet or its editor should not be
        // carried across the call.
        view.sheet()->doneButton()->click();
        settle();
    }
};

} // namespace

TEST_F(LoopsViewTest, ImportReadsEachFilesLengthNamesTheLoopAfterItAndRefusesWhatIsNotAudio)
{
    const QString pad = outside(QStringLiteral("Pad.wav"));
    // 96,000 frames at 48,000 a second make the 2.0 seconds expected below.
    test::writeWav(pad, 48000, 96000);
    const QString fake = textFile(QStringLiteral("x.wav"));
    auto view = makeView();
    // The good file stands on both sides of the text file, so one run covers a refusal in the
    // middle and the same file picked twice.
    importThroughTheButton(*view, { pad, fake, pad });

    ASSERT_EQ(chooser.asked().size(), 1u);
    EXPECT_TRUE(chooser.asked()[0].request.multiple);
    const auto made = loops();
    ASSERT_EQ(made.size(), 2u);
    EXPECT_EQ(made[0]->name(), QStringLiteral("Pad"));
    EXPECT_EQ(made[0]->audioPath(), QDir(loopsFolder()).filePath(QStringLiteral("Pad.wav")));
    EXPECT_DOUBLE_EQ(made[0]->duration(), 2.0);
    EXPECT_EQ(LoopListModel::subtitle(*made[0]), QStringLiteral("120 BPM · C min"));
    // The same file again: the copy takes a suffix, the name does not.
    EXPECT_EQ(made[1]->name(), QStringLiteral("Pad"));
    EXPECT_EQ(made[1]->audioPath(), QDir(loopsFolder()).filePath(QStringLiteral("Pad-2.wav")));
    EXPECT_TRUE(QFileInfo::exists(*made[1]->audioPath()));
    // What is not audio becomes no loop, and the screen names it.
    EXPECT_FALSE(QFileInfo::exists(QDir(loopsFolder()).filePath(QStringLiteral("x.wav"))));
    EXPECT_EQ(view->importStatus()->text(), QStringLiteral("Это не аудио, файл не добавлен: x.wav"));

    // Saved, shown newest first, and the editor opens on the last one.
    EXPECT_FALSE(context().hasChanges());
    // Seven characters hold the number, the word and the space after it; the rest of the text is
    // not compared. The Russian word changes with the number: 0 лупов, 2 лупа.
    EXPECT_EQ(view->hero()->countText().left(7), QStringLiteral("2 лупа "));
    ASSERT_NE(view->sheet(), nullptr);
    // The list is oldest first, so made[1] is the second import of Pad, the same loop the grid has
    // in row 0.
    EXPECT_EQ(view->sheet()->editor()->item(), made[1]);
    EXPECT_EQ(view->model()->loopAt(0), made[1]);
}

// The editor that an import opens is whole on the screen, its title bar included, wherever the
// window stands: centred on the window where it fits, moved and if need be shrunk where it does not
// (this screen is smaller than the editor's own size).
TEST_F(LoopsViewTest, TheEditorAnImportOpensIsWholeOnTheScreenWhereverTheWindowStands)
{
    const QString pad = outside(QStringLiteral("Pad.wav"));
    test::writeWav(pad, 48000, 48000);
    // The windows below are laid out from the actual screen's free area, so the cases keep their
    // meaning at other resolutions.
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    struct Case {
        const char* name;
        QRect window;
    };
    const Case cases[] = {
        { "the window fills the screen", available },
        { "the window near the top", QRect(available.topLeft() + QPoint(40, 0), QSize(700, 300)) },
        { "the window partly above and left of the screen", QRect(available.topLeft() - QPoint(300, 250), QSize(900, 700)) },
        { "the window near the bottom right", QRect(available.bottomRight() - QPoint(500, 200), QSize(700, 500)) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto view = std::make_unique<LoopsView>(store, environment);
        // Without this the layout's own minimum could keep the window from taking a small size
        // such as 700 by 300.
        view->setMinimumSize(1, 1);
        view->setGeometry(c.window);
        view->show();
        settle();
        // The store is shared by all the cases, so loops add up from one pass to the next; the
        // check looks just at the sheet this import opened.
        importThroughTheButton(*view, { pad });
        LoopSheet* sheet = view->sheet();
        ASSERT_NE(sheet, nullptr);
        ASSERT_TRUE(sheet->isVisible());
        // frameGeometry() includes the title bar and borders, which geometry() leaves out, so a
        // title bar pushed off the screen is caught too.
        const QRect frame = sheet->frameGeometry();
        const QRect screen = sheet->screen()->availableGeometry();
        EXPECT_TRUE(screen.contains(frame)) << "frame " << frame.x() << "," << frame.y() << " " << frame.width() << "x"
                                            << frame.height() << " on " << screen.width() << "x" << screen.height();
        EXPECT_FALSE(sheet->geometry().isEmpty());
        // Where the frame would stand if centred on the window. The sheet is held to it only when
        // that place is wholly on the screen, and then just horizontally, with one pixel allowed
        // for halves lost in integer division.
        QRect centred(QPoint(), frame.size());
        centred.moveCenter(view->frameGeometry().center());
        if (screen.contains(centred)) {
            EXPECT_NEAR(frame.center().x(), centred.center().x(), 1) << "centred on the window where that fits";
        }
        closeSheet(*view);
    }
}

// The rule itself, with a window system's frame (a title bar of 24, borders of 2) on a large
// screen whose top 30 pixels a panel takes.
TEST(SheetPlacementTest, TheFrameStaysInsideTheAvailableAreaCentredWhereItFits)
{
    // The free area ends at x 1920 and y 1080. The frame adds 2 + 2 to the width and 24 + 2 to the
    // height, so content of 760 by 700 takes 764 by 726.
    const QRect available(0, 30, 1920, 1050);
    const QMargins frame(2, 24, 2, 2);
    const QSize content(760, 700);
    struct Case {
        const char* name;
        QRect parentFrame;
        QRect expected;
    };
    // In the first case the parent's QRect::center() is (961, 559), and taking off half of 764 by
    // 726 leaves (579, 196). At the bottom right the frame is pushed back to 1920 - 764 = 1156 and
    // 1080 - 726 = 354. Where centring would put the top above the free area, y becomes 30.
    const Case cases[] = {
        { "centred on a parent in the middle", QRect(320, 147, 1284, 826), QRect(579, 196, 764, 726) },
        { "a parent against the top edge", QRect(0, 30, 1084, 300), QRect(159, 30, 764, 726) },
        { "a parent above the screen", QRect(100, -400, 1084, 706), QRect(259, 30, 764, 726) },
        { "a parent off the bottom right", QRect(1700, 900, 1084, 706), QRect(1156, 354, 764, 726) },
        { "a sheet taller than the screen", QRect(0, 30, 1920, 1050), QRect(577, 30, 764, 1050) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The tall case is picked by its name, so the text here and in the table must stay the
        // same. Its 1400 plus 26 of frame is more than the 1050 available, and the height is cut
        // to that.
        const QSize wanted = c.name == std::string("a sheet taller than the screen") ? QSize(760, 1400) : content;
        const QRect placed = SheetPlacement::placed(c.parentFrame, wanted, frame, available);
        EXPECT_EQ(placed, c.expected) << placed.x() << "," << placed.y() << " " << placed.width() << "x" << placed.height();
        EXPECT_TRUE(available.contains(placed));
    }
}

// A picked file gone before the import is named in the status line; the others come in.
TEST_F(LoopsViewTest, AFileGoneBeforeTheImportIsNamedAndTheOthersComeIn)
{
    const QString first = wav(QStringLiteral("One.wav"));
    const QString gone = wav(QStringLiteral("Two.wav"));
    const QString last = wav(QStringLiteral("Three.wav"));
    // Removed after wav() has made it, so the picker hands over a path that no longer leads to a
    // file.
    QFile::remove(gone);
    auto view = makeView();
    importThroughTheButton(*view, { first, gone, last });
    const auto made = loops();
    ASSERT_EQ(made.size(), 2u);
    EXPECT_EQ(made[0]->name(), QStringLiteral("One"));
    EXPECT_EQ(made[1]->name(), QStringLiteral("Three"));
    EXPECT_EQ(view->importStatus()->text(), QStringLiteral("Файл «Two.wav» не добавлен. Он не найден на диске."));
    ASSERT_NE(view->sheet(), nullptr);
    // The missing file does not end the run: the editor opens on the last loop that was made,
    // which came after it.
    EXPECT_EQ(view->sheet()->editor()->item(), made[1]);
    EXPECT_EQ(view->deleteConfirmation(), nullptr);
}

TEST_F(LoopsViewTest, BodyShowsTheInvitationTheGridOrNoMatchWhileTheHeroCountsEveryLoop)
{
    auto view = makeView();
    EXPECT_EQ(view->body(), view->emptyLibrary());
    EXPECT_EQ(view->emptyLibrary()->title(), QStringLiteral("Твоя коллекция начинается здесь"));
    EXPECT_EQ(view->hero()->countText().left(7), QStringLiteral("0 лупов"));
    // Its button opens the picker.
    chooser.cancelNext();
    // The picker is set to cancel, so the click shows up in asked() but adds no loop.
    ASSERT_NE(view->emptyLibrary()->actionButton(), nullptr);
    view->emptyLibrary()->actionButton()->click();
    settle();
    EXPECT_EQ(chooser.asked().size(), 1u);

    // Ages 30, 20 and 10 put the loops in the grid in the opposite order to these calls.
    addLoop(QStringLiteral("Night Keys"), QStringLiteral("Trap"), 30);
    addLoop(QStringLiteral("Trapdoor"), QStringLiteral("Drill"), 20);
    addLoop(QStringLiteral("Soft Pad"), QStringLiteral("Ambient"), 10);
    settle();
    EXPECT_EQ(view->body(), view->grid());
    EXPECT_EQ(shownNames(*view), (QStringList { "Soft Pad", "Trapdoor", "Night Keys" }));

    // "trap" finds Trapdoor by its name and Night Keys by its genre, and the matches stay newest
    // first. "keys " finds nothing, because the trailing space counts and "Night Keys" ends
    // without one.
    const struct {
        const char* search;
        QStringList shown;
    } cases[] = {
        { "trap", { "Trapdoor", "Night Keys" } },  // by name, or by genre failing that
        { "PAD", { "Soft Pad" } },
        { " pad", { "Soft Pad" } },  // used as typed
        { "keys ", {} },
        { "", { "Soft Pad", "Trapdoor", "Night Keys" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.search);
        view->searchField()->setText(QString::fromUtf8(c.search));
        settle();
        EXPECT_EQ(shownNames(*view), c.shown);
        // The two widgets have different types, so one is cast to the common base to give the
        // conditional a single type.
        EXPECT_EQ(view->body(), c.shown.isEmpty() ? static_cast<QWidget*>(view->noMatch()) : view->grid());
        // The hero counts the library and not the matches, so it stays at 3 even when no card is
        // shown.
        EXPECT_EQ(view->hero()->countText().left(6), QStringLiteral("3 лупа"));
    }
    EXPECT_EQ(view->noMatch()->title(), QStringLiteral("Ничего не найдено"));
    EXPECT_EQ(view->noMatch()->actionButton(), nullptr);
}

TEST_F(LoopsViewTest, CardsShowTheKeyOrItsAbsence)
{
    // Not inserted in the store, as subtitle() works from the loop alone. 120 BPM and C min are
    // what a new loop starts with.
    auto loop = Loop::create(QStringLiteral("Pad"), std::nullopt);
    EXPECT_EQ(LoopListModel::subtitle(*loop), QStringLiteral("120 BPM · C min"));
    loop->setMusicalKey(QString());
    loop->setBpm(94);
    EXPECT_EQ(LoopListModel::subtitle(*loop), QStringLiteral("94 BPM · Тональность не указана"));
}

// Typing in the open editor repaints that loop's card; the store's loops are not read again.
TEST_F(LoopsViewTest, EditingRepaintsOneCardWithoutReadingEveryLoop)
{
    for (int i = 0; i < 50; ++i)
        addLoop(QStringLiteral("Loop %1").arg(i), QString(), 100 - i);
    // The fifty others are 51 to 100 seconds old, so this one, made now, is row 0.
    auto loop = addLoop(QStringLiteral("Pad"));
    auto view = makeView();
    view->openLoop(loop);
    settle();
    // Taken once the editor is open, so that any later rise comes from the typing or the search.
    const int reads = view->model()->readCount();
    QSignalSpy repainted(view->model(), &QAbstractItemModel::dataChanged);
    QSignalSpy reset(view->model(), &QAbstractItemModel::modelReset);
    QLineEdit* name = view->sheet()->editor()->nameField();
    name->setFocus();
    QTest::keyClicks(name, QStringLiteral(" 2"));
    settle();
    EXPECT_EQ(loop->name(), QStringLiteral("Pad 2"));
    EXPECT_EQ(view->model()->index(0).data().toString(), QStringLiteral("Pad 2"));
    EXPECT_EQ(view->model()->readCount(), reads);
    EXPECT_EQ(reset.count(), 0);
    // Two typed characters may bring more than one signal, so the last is looked at, and this
    // check keeps last() off an empty list. The signal's first two arguments are the corners of
    // the changed range; both on row 0 means a single card.
    ASSERT_GE(repainted.count(), 1);
    EXPECT_EQ(repainted.last().at(0).toModelIndex().row(), 0);
    EXPECT_EQ(repainted.last().at(1).toModelIndex().row(), 0);

    // Under a search, a name that stops matching leaves the grid.
    view->searchField()->setText(QStringLiteral("pad"));
    settle();
    EXPECT_EQ(shownNames(*view), QStringList { "Pad 2" });
    // The editor is still open over the filtered grid. Renaming the one match to "Lead" empties
    // the result, and the read count shows that filtering uses the loops already in memory.
    name->selectAll();
    QTest::keyClicks(name, QStringLiteral("Lead"));
    settle();
    EXPECT_EQ(view->body(), view->noMatch());
    EXPECT_EQ(view->model()->readCount(), reads);
}

TEST_F(LoopsViewTest, ThePreviewButtonPlaysAndTheRestOfTheCardOpensTheEditor)
{
    const QString path = QStringLiteral("/library/Loops/Pad.wav");
    player.library.add(path, 4);
    auto loop = Loop::create(QStringLiteral("Pad"), path);
    context().insert(loop);
    auto empty = addLoop(QStringLiteral("Без файла"), QString(), 10);
    auto view = makeView();
    // visualRect() gives viewport coordinates, which is what clicks sent to the viewport need.
    const QRect first = view->grid()->visualRect(view->model()->index(0));
    const QRect second = view->grid()->visualRect(view->model()->index(1));

    // The play button is painted as part of the card and is no widget of its own, so the click is
    // aimed through the delegate's previewRect().
    QTest::mouseClick(view->grid()->viewport(), Qt::LeftButton, {}, LoopCardDelegate::previewRect(first).center());
    settle();
    EXPECT_EQ(player.service.playingPath(), path);
    EXPECT_TRUE(player.service.isPlaying());
    EXPECT_EQ(view->sheet(), nullptr);

    // A loop without a file has nothing to play; its card still opens.
    QTest::mouseClick(view->grid()->viewport(), Qt::LeftButton, {}, LoopCardDelegate::previewRect(second).center());
    settle();
    EXPECT_EQ(player.service.playingPath(), path);
    // A point 40 across and 220 down from the card's corner. It must stay outside previewRect(),
    // or the click would go to the player instead of opening the editor.
    QTest::mouseClick(view->grid()->viewport(), Qt::LeftButton, {}, first.topLeft() + QPoint(40, 220));
    settle();
    ASSERT_NE(view->sheet(), nullptr);
    EXPECT_EQ(view->sheet()->editor()->item(), loop);
    EXPECT_GE(view->sheet()->width(), 650);
    EXPECT_GE(view->sheet()->height(), 580);
}

TEST_F(LoopsViewTest, NewLoopOpensItsEditorAndDoneKeepsIt)
{
    auto view = makeView();
    view->newLoopButton()->click();
    settle();
    ASSERT_NE(view->sheet(), nullptr);
    // Used only while the sheet is open, so every check through it comes before closeSheet().
    LoopDetailView* editor = view->sheet()->editor();
    EXPECT_EQ(editor->nameField()->text(), QStringLiteral("Новый луп"));
    EXPECT_EQ(editor->statusField()->text(), QStringLiteral("Черновик"));
    EXPECT_EQ(editor->keyField()->text(), QStringLiteral("C min"));
    // isVisibleTo() asks whether the widget is hidden within the editor, whatever the state of the
    // window around it. With no file, the label shows and the preview row is hidden.
    EXPECT_TRUE(editor->noAudioLabel()->isVisibleTo(editor));
    EXPECT_FALSE(editor->preview()->isVisibleTo(editor));
    closeSheet(*view);
    EXPECT_EQ(view->sheet(), nullptr);
    EXPECT_FALSE(view->selected());
    // Closing keeps the loop under its default name, although nothing was typed.
    ASSERT_EQ(loops().size(), 1u);
    EXPECT_EQ(shownNames(*view), QStringList { "Новый луп" });
}

TEST_F(LoopsViewTest, DeletingAsksAndKeepsTheFile)
{
    const QString picked = wav(QStringLiteral("Pad.wav"));
    auto other = addLoop(QStringLiteral("Other"), QString(), 60);
    auto view = makeView();
    // Starts the import directly and waits for its task, so no picker is involved.
    test::awaitTask(view->importFiles({ picked }));
    settle();
    ASSERT_NE(view->sheet(), nullptr);
    auto loop = view->sheet()->editor()->item();
    // Noted before the record is deleted, to look for the file afterwards.
    const QString copy = *loop->audioPath();

    // "Отмена" from the editor leaves it open.
    view->sheet()->editor()->deleteButton()->click();
    ASSERT_NE(view->deleteConfirmation(), nullptr);
    EXPECT_EQ(view->deleteConfirmation()->text(), QStringLiteral("Удалить луп?"));
    EXPECT_EQ(view->deleteConfirmation()->informativeText(), QStringLiteral("Исходный аудиофайл останется на диске."));
    answer(view->deleteConfirmation(), QStringLiteral("Отмена"));
    // After a refusal no loop is left waiting for deletion, and the editor can ask again, as the
    // next step does.
    EXPECT_EQ(view->pendingDelete(), nullptr);
    ASSERT_NE(view->sheet(), nullptr);

    // Confirmed: the editor closes, the record goes, the copied file stays.
    view->sheet()->editor()->deleteButton()->click();
    answer(view->deleteConfirmation(), QStringLiteral("Удалить только запись"));
    EXPECT_EQ(view->sheet(), nullptr);
    EXPECT_TRUE(loop->isDeleted());
    // The deletion has been saved, not just made in memory.
    EXPECT_FALSE(context().hasChanges());
    EXPECT_TRUE(QFileInfo::exists(copy));
    EXPECT_EQ(shownNames(*view), QStringList { "Other" });

    // From a card's menu, with no editor open.
    QMenu* menu = view->cardMenu(view->grid()->visualRect(view->model()->index(0)).center());
    // The menu belongs to the caller, who triggers its action by hand here and deletes it at the
    // end.
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->actions().size(), 1);
    EXPECT_EQ(menu->actions()[0]->text(), QStringLiteral("Удалить луп"));
    menu->actions()[0]->trigger();
    // The action only marks the loop and raises the question; the record goes once that is
    // answered.
    EXPECT_EQ(view->pendingDelete(), other);
    answer(view->deleteConfirmation(), QStringLiteral("Удалить только запись"));
    EXPECT_TRUE(other->isDeleted());
    // That was the last loop, so the screen is back at its invitation.
    EXPECT_EQ(view->body(), view->emptyLibrary());
    delete menu;
}

TEST_F(LoopsViewTest, Screenshots)
{
    const char* names[] = { "Night Keys", "Dusty Rhodes", "Trap Bells", "Soft Pad", "Vinyl Choir" };
    int age = 0;
    for (const char* name : names) {
        // The ages run from 10 to 50, so Night Keys is the newest: the first card, and the loop
        // that loops().back() opens below.
        auto loop = addLoop(QString::fromUtf8(name), QStringLiteral("Trap"), age += 10);
        loop->setAudioPath(QStringLiteral("/library/Loops/") + loop->name() + QStringLiteral(".wav"));
        loop->setDuration(12.5);
    }
    auto view = makeView();
    // A non-empty result is all that is asked; the picture is not compared with another.
    EXPECT_FALSE(test::saveScreenshot(*view, QStringLiteral("loops-grid")).isEmpty());
    view->openLoop(loops().back());
    settle();
    ASSERT_NE(view->sheet(), nullptr);
    EXPECT_FALSE(test::saveScreenshot(*view->sheet(), QStringLiteral("loop-editor"), view->sheet()->size()).isEmpty());
}

TEST_F(LoopsViewTest, CardsStandInAsManyColumnsAsTheWidthHoldsWhileNothingScrolls)
{
    for (int i = 0; i < 3; ++i)
        addLoop(QStringLiteral("Луп %1").arg(i + 1), QString(), i);
    auto view = makeView();
    // Tall enough for two rows of cards: nothing needs to scroll.
    view->resize(view->width(), 1100);
    QListView* grid = view->grid();
    // A cell is a card and its gap, so the number of columns follows from this sum and not from
    // the card's width alone.
    const int narrowest = LoopCardDelegate::narrowestCard + LoopCardDelegate::gap;
    EXPECT_GT(test::checkColumnsAcrossWidths(*view, *grid, narrowest, 800, 1000), 10);
    // A card fills its cell up to the widest card, so its preview button is where it is drawn.
    view->resize(1300, 800);
    settle();
    const QRect cell = grid->visualRect(grid->model()->index(0, 0));
    EXPECT_EQ(cell.width(), test::sharedCellWidth(*grid, narrowest, LoopCardDelegate::widestCard + LoopCardDelegate::gap));
    // Being well above the narrowest cell shows that cards do grow into the spare width at 1300,
    // so the equality above is not met by the minimum alone.
    EXPECT_GT(cell.width(), narrowest + 20);
}
