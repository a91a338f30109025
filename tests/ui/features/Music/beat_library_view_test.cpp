/*
 * Drives the beat library screen the way a user does and checks three places after each step: the
 * store, the library folder on disk and the widgets. A test makes a view over the fixture's store,
 * acts through a button, menu, search text or selection, lets pending work finish with settle(),
 * then fetches the beats afresh instead of trusting what the view holds. File dialogs are
 * scripted, so the chooser's answer must be queued before the click that asks for it. Deleting
 * takes two steps, a request and an answer to the confirmation, and the selection has to follow
 * the beat wherever the deletion came from.
 */
#include "music_support.h"

#include "support/Screenshot.h"

#include "ui/design/EmptyState.h"
#include "ui/features/Music/BeatListModel.h"
#include "ui/features/Music/BeatLibraryView.h"
#include "ui/features/Music/LicenseList.h"
#include "ui/features/Music/TrackoutList.h"

#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QStackedWidget>

using namespace zd;
using namespace zd::ui;

namespace {

class BeatLibraryTest : public test::MusicScreenTest {
protected:
    std::unique_ptr<BeatLibraryView> makeView()
    {
        auto view = std::make_unique<BeatLibraryView>(store, environment);
        view->resize(1100, 760);
        return view;
    }
    // Oldest first, so all[0] is the beat created first. This is the reverse of the list model,
    // whose row 0 is the newest beat.
    std::vector<std::shared_ptr<Beat>> beats()
    {
        FetchDescriptor<Beat> oldestFirst;
        oldestFirst.sortBy = { { Beat::f_createdAt, true } };
        return context().fetch<Beat>(oldestFirst);
    }
    // Gives "Beats/<name>-<first 8 characters of the id>" under the library. The name is a
    // parameter and not read from the beat because folder and title can differ: the title "take:2"
    // lives in a folder starting "take-2".
    QString beatFolder(const Beat& beat, const QString& name) const
    {
        return QDir(library()).filePath(QStringLiteral("Beats/") + name + u'-' + uuidText(beat.id()).left(8));
    }
    // Both halves matter: no card may be left, and the placeholder must have taken its place.
    // isVisibleTo() asks about visibility relative to the view, so this also works for a view that
    // was not shown.
    static bool showsNoSelection(const BeatLibraryView& view)
    {
        return view.detail() == nullptr && view.noSelection()->isVisibleTo(&view);
    }
    void importThroughTheButton(BeatLibraryView& view, const QStringList& paths)
    {
        chooser.answer(paths);
        view.importButton()->click();
        // The copies run in the background; the button comes back once the beats are made.
        QTRY_VERIFY(!view.importing());
        settle();
    }
};

} // namespace

TEST_F(BeatLibraryTest, ImportedFileBecomesABeatWithFourOffersAndALibraryCopy)
{
    // The 2.5 is the length in seconds and comes back below as the beat's duration, which shows
    // that the import read the audio itself.
    const QString picked = wav(QStringLiteral("Night Drive.wav"), 2.5);
    auto view = makeView();
    importThroughTheButton(*view, { picked });

    ASSERT_EQ(chooser.asked().size(), 1u);
    EXPECT_EQ(chooser.asked()[0].kind, FileChooser::Kind::OpenFiles);
    EXPECT_TRUE(chooser.asked()[0].request.multiple);
    const auto all = beats();
    // ASSERT and not EXPECT, because all[0] on an empty list would be undefined behaviour.
    ASSERT_EQ(all.size(), 1u);
    const Beat& beat = *all[0];
    EXPECT_EQ(beat.title(), QStringLiteral("Night Drive"));
    EXPECT_EQ(beat.bpm(), 120);
    EXPECT_EQ(beat.musicalKey(), QStringLiteral("C min"));
    EXPECT_EQ(beat.statusRaw(), QStringLiteral("Черновик"));
    EXPECT_DOUBLE_EQ(beat.duration(), 2.5);
    // The folder takes the title and part of the id, while the file inside keeps the picked name
    // with its extension.
    const QString copy = beatFolder(beat, QStringLiteral("Night Drive")) + QStringLiteral("/Audio/Night Drive.wav");
    EXPECT_EQ(beat.audioPath(), copy);
    EXPECT_TRUE(QFileInfo::exists(copy));
    // The import copies and does not move: the user's own file must still be where it was.
    EXPECT_TRUE(QFileInfo::exists(picked));

    // Listed in the order in which the beat returns its licenses, since the loop pairs the two by
    // index. Stems come only with Trackout, and only the last offer is exclusive.
    const struct {
        const char* name;
        const char* price;
        bool stems;
        bool exclusive;
    } offers[] = { { "MP3", "29", false, false }, { "WAV", "59", false, false }, { "Trackout", "149", true, false },
                   { "Exclusive", "1500", false, true } };
    const auto licenses = beat.licenses();
    // Has to stop the test on a mismatch: a fifth license would make the loop read past the end of
    // offers.
    ASSERT_EQ(licenses.size(), 4u);
    for (size_t i = 0; i < licenses.size(); ++i) {
        SCOPED_TRACE(offers[i].name);
        EXPECT_EQ(licenses[i]->name(), QString::fromLatin1(offers[i].name));
        // Compared as text, so the price is checked as an exact decimal with no rounding: "29",
        // not 29.0.
        EXPECT_EQ(decimalToText(licenses[i]->price()), QString::fromLatin1(offers[i].price));
        EXPECT_EQ(licenses[i]->includesStems(), offers[i].stems);
        EXPECT_EQ(licenses[i]->isExclusive(), offers[i].exclusive);
        EXPECT_EQ(licenses[i]->currency(), QStringLiteral("EUR"));
        EXPECT_TRUE(licenses[i]->isActive());
        EXPECT_EQ(licenses[i]->streamLimit(), 250000);
        EXPECT_TRUE(licenses[i]->includesMP3());
        EXPECT_TRUE(licenses[i]->includesWAV());
    }
    // Saved, listed, and not selected.
    EXPECT_FALSE(context().hasChanges());
    EXPECT_EQ(view->model()->rowCount(), 1);
    EXPECT_TRUE(showsNoSelection(*view));
}

// A picked file that is not audio becomes no beat (the player could never open it) and is named in
// the status line, and so is one that cannot be copied, with its reason; the rest become beats.
TEST_F(BeatLibraryTest, ImportRefusesWhatIsNotAudioAndNamesWhatCannotBeCopied)
{
    // Real audio with a colon in its name. The title and the copied file keep the colon, but the
    // folder name replaces it: "take:2" becomes "take-2".
    const QString colon = wav(QStringLiteral("take:2.wav"), 1.5);
    const QString notes = textFile(QStringLiteral("notes.mp3"));
    // A name that is nothing but an extension. It still has to appear in full in the status line,
    // not as an empty entry.
    const QString dotOnly = textFile(QStringLiteral(".wav"));
    auto view = makeView();
    view->show();
    EXPECT_FALSE(view->importStatus()->isVisibleTo(view.get()));
    // Four picks with three outcomes: one beat, one file missing from disk and two that are not
    // audio. The good file is first, so the refusals after it must not undo its import.
    importThroughTheButton(*view, { colon, outside(QStringLiteral("gone.wav")), notes, dotOnly });

    const auto all = beats();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0]->title(), QStringLiteral("take:2"));
    EXPECT_EQ(all[0]->audioPath(), beatFolder(*all[0], QStringLiteral("take-2")) + QStringLiteral("/Audio/take:2.wav"));
    EXPECT_DOUBLE_EQ(all[0]->duration(), 1.5);
    EXPECT_EQ(all[0]->licenses().size(), 4u);
    EXPECT_TRUE(view->importStatus()->isVisibleTo(view.get()));
    // Files that are not audio share one line, in the order they were picked, while the file that
    // could not be copied gets a line of its own with the reason.
    EXPECT_EQ(view->importStatus()->text(), QStringLiteral("Это не аудио, файлы не добавлены: notes.mp3, .wav\n"
                                                           "Файл «gone.wav» не добавлен. Он не найден на диске."));
    EXPECT_EQ(QDir(QDir(library()).filePath(QStringLiteral("Beats"))).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), 1)
        << "what is refused is not copied";
    for (const QLocale& locale : { QLocale(QStringLiteral("ru_RU")), QLocale::c() }) {
        QLocale::setDefault(locale);
        const QString name = QStringLiteral("beat-library-refused-import-") + (locale == QLocale::c() ? "C" : "ru_RU");
        EXPECT_FALSE(test::saveScreenshot(*view, name, QSize(1100, 760)).isEmpty());
    }
    // The default locale belongs to the whole process and the loop ends on C, so without this line
    // the rest of the run would go on in the wrong locale.
    QLocale::setDefault(QLocale(QStringLiteral("ru_RU")));

    // The next import that refuses nothing clears the line.
    importThroughTheButton(*view, { wav(QStringLiteral("Second.wav")) });
    EXPECT_EQ(beats().size(), 2u);
    EXPECT_FALSE(view->importStatus()->isVisibleTo(view.get()));
}

TEST_F(BeatLibraryTest, NewBeatTwiceGivesTwoEmptyBeatsAndSelectsTheSecond)
{
    auto view = makeView();
    view->newBeatButton()->click();
    settle();
    view->newBeatButton()->click();
    settle();

    const auto all = beats();
    ASSERT_EQ(all.size(), 2u);
    for (const auto& beat : all) {
        EXPECT_EQ(beat->title(), QStringLiteral("Новый бит"));
        EXPECT_TRUE(beat->licenses().empty());
        // A beat without audio has no path at all, which is different from an empty one.
        EXPECT_EQ(beat->audioPath(), std::nullopt);
    }
    EXPECT_EQ(view->selected(), all[1]->id());
    ASSERT_NE(view->detail(), nullptr);
    EXPECT_EQ(view->detail()->beat(), all[1]);
    // Newest first, and the list follows the selection.
    EXPECT_EQ(view->model()->beatAt(0), all[1]);
    EXPECT_EQ(view->list()->currentIndex().row(), 0);
}

TEST_F(BeatLibraryTest, SearchMatchesTitleOrGenreAsTyped)
{
    addBeat(QStringLiteral("Night Drive"), QStringLiteral("trap"));
    addBeat(QStringLiteral("Sunset"), QStringLiteral("Drill"));
    addBeat(QStringLiteral("Old trap tape"), QStringLiteral("Boom bap"));
    auto view = makeView();
    view->show();
    settle();

    // Case is ignored, but spaces count. "TRAP" finds "Old trap tape" by title and "Night Drive"
    // by its genre "trap"; " trap" finds only the title, because the genre has no space in front
    // of the word. Titles are expected newest first, the reverse of the order in which they were
    // added.
    const struct {
        QString search;
        QStringList titles;
    } cases[] = {
        { QString(), { "Old trap tape", "Sunset", "Night Drive" } },
        { QStringLiteral("TRAP"), { "Old trap tape", "Night Drive" } },
        { QStringLiteral(" trap"), { "Old trap tape" } },
        { QStringLiteral("drill"), { "Sunset" } },
        { QStringLiteral("jazz"), {} },
    };
    for (const auto& c : cases) {
        view->searchField()->setText(c.search);
        QStringList shown;
        for (int row = 0; row < view->model()->rowCount(); ++row)
            shown << view->model()->beatAt(row)->title();
        EXPECT_EQ(shown, c.titles) << c.search.toStdString();
        // A search that finds nothing is an empty list, not the empty library.
        EXPECT_TRUE(view->list()->isVisible());
        EXPECT_FALSE(view->emptyLibrary()->isVisible());
    }
}

TEST_F(BeatLibraryTest, EmptyLibraryInvitesTheImport)
{
    auto view = makeView();
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    EXPECT_TRUE(view->emptyLibrary()->isVisible());
    EXPECT_EQ(view->emptyLibrary()->title(), QStringLiteral("Здесь пока нет битов"));
    EXPECT_TRUE(showsNoSelection(*view));
    ASSERT_NE(view->emptyLibrary()->actionButton(), nullptr);
    // Queued before the click. A cancelled dialog must count as asked once and leave the library
    // empty.
    chooser.cancelNext();
    view->emptyLibrary()->actionButton()->click();
    settle();
    EXPECT_EQ(chooser.asked().size(), 1u);
    EXPECT_TRUE(beats().empty());
}

TEST_F(BeatLibraryTest, DeletingTheSelectedBeatFromTheListClearsTheCard)
{
    auto kept = addBeat(QStringLiteral("Kept"));
    auto doomed = addBeat(QStringLiteral("Doomed"));
    auto view = makeView();
    view->show();
    settle();

    // Another beat first: the selection stays.
    view->select(doomed->id());
    // Asking only marks the beat as pending and opens the question; the beat is deleted by the
    // confirming answer.
    view->askToDelete(kept);
    EXPECT_EQ(view->pendingDelete(), kept);
    answer(view->deleteConfirmation(), BeatLibraryView::deleteConfirm);
    EXPECT_TRUE(kept->isDeleted());
    EXPECT_EQ(view->selected(), doomed->id());
    ASSERT_NE(view->detail(), nullptr);

    // "Отмена" keeps everything.
    view->askToDelete(doomed);
    answer(view->deleteConfirmation(), QStringLiteral("Отмена"));
    EXPECT_FALSE(doomed->isDeleted());
    EXPECT_EQ(view->pendingDelete(), nullptr);

    // The row's own menu, then the selected beat itself.
    const QModelIndex row = view->model()->index(view->model()->rowOf(doomed->id()));
    // The point is in viewport coordinates, and the caller owns the returned menu. Where there is
    // no row the result is null.
    std::unique_ptr<QMenu> menu(view->rowMenu(view->list()->visualRect(row).center()));
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(view->rowMenu(QPoint(5, view->list()->viewport()->height() - 2)), nullptr);  // below the rows
    ASSERT_EQ(menu->actions().size(), 1);
    EXPECT_EQ(menu->actions()[0]->text(), QStringLiteral("Удалить бит"));
    menu->actions()[0]->trigger();
    EXPECT_EQ(view->deleteConfirmation()->informativeText(), BeatLibraryView::deleteMessage);
    answer(view->deleteConfirmation(), BeatLibraryView::deleteConfirm);
    EXPECT_TRUE(doomed->isDeleted());
    // The deletion has been saved as well, not just made in memory.
    EXPECT_FALSE(context().hasChanges());
    EXPECT_EQ(view->selected(), std::nullopt);
    EXPECT_TRUE(showsNoSelection(*view));
}

// The detail deletes without telling its host: the library still lets go of the beat.
TEST_F(BeatLibraryTest, DeletingTheSelectedBeatFromItsCardClearsTheCard)
{
    auto beat = addBeat(QStringLiteral("Night Drive"));
    auto view = makeView();
    view->show();
    settle();
    view->select(beat->id());
    ASSERT_NE(view->detail(), nullptr);
    // The card asks its own question, separate from the library's, so the answer goes to the
    // card's dialog.
    view->detail()->deleteButton()->click();
    answer(view->detail()->deleteConfirmation(), BeatDetailView::deleteConfirm);

    EXPECT_TRUE(beat->isDeleted());
    EXPECT_EQ(view->selected(), std::nullopt);
    EXPECT_TRUE(showsNoSelection(*view));
    EXPECT_TRUE(view->emptyLibrary()->isVisible());

    // And when something else deletes it.
    auto other = addBeat(QStringLiteral("Other"));
    // Lets the view take in the new beat before it is selected by id.
    settle();
    view->select(other->id());
    // Removed straight from the context, with no widget involved, so the view can learn of it only
    // from the store.
    context().remove(other);
    settle();
    EXPECT_EQ(view->selected(), std::nullopt);
    EXPECT_TRUE(showsNoSelection(*view));
}

TEST_F(BeatLibraryTest, ScreenshotOfASelectedBeat)
{
    const QString audio = wav(QStringLiteral("Night Drive.wav"), 3);
    auto view = makeView();
    importThroughTheButton(*view, { audio });
    addBeat(QStringLiteral("Sunset Tape"), QStringLiteral("Lo-fi"))->setStatusRaw(QStringLiteral("Готов"));
    // Oldest first, so this is the imported beat with real audio and not "Sunset Tape", which was
    // added after it.
    auto beat = beats().front();
    beat->setGenre(QStringLiteral("Trap"));
    beat->setMood(QStringLiteral("Ночной"));
    for (const char* name : { "Kick.wav", "808 Bass.wav", "Lead Vocals.wav" }) {
        auto trackout = Trackout::create(QString::fromLatin1(name), QStringLiteral("/x/") + QString::fromLatin1(name), nullptr);
        // The category is worked out from the file name, so the three names give the card
        // categories to show.
        trackout->setCategory(TrackoutList::trackoutCategory(trackout->name()));
        beat->appendTrackout(trackout);
    }
    beat->appendLink(AssetLink::create(QStringLiteral("BeatStars"), QStringLiteral("https://example.com/night-drive")));
    view->select(beat->id());
    settle();
    const QString file = test::saveScreenshot(*view, QStringLiteral("beat_library"), QSize(1280, 1600));
    // Checks only that a picture was written; how it looks is left to whoever opens it.
    EXPECT_TRUE(QFileInfo::exists(file)) << file.toStdString();
}
