/*
 * Drives the detail card of one beat through its real widgets and checks what ends up in the
 * record, the storage context, the player and the library folder on disk. The fixture gives each
 * of its tests a beat and two registered audio files; a test prepares the record, builds the card
 * with makeView(), then types, clicks or answers a dialog. Card and test work on the same beat, so
 * edits are read straight from it. Background and deferred work has to finish before results are
 * read, hence the settle() calls and the wait in importThroughTheButton(). Two tests without the
 * fixture check pure text functions from tables.
 */
#include "music_support.h"

#include "platform/ArchiveReason.h"
#include "support/DiskSpace.h"
#include "support/KeyTyping.h"
#include "support/Screenshot.h"
#include "support/ZipFixture.h"

#include "ui/design/LocaleDecimal.h"
#include "ui/design/StatusBadge.h"
#include "ui/features/Music/LicenseList.h"
#include "ui/features/Music/TrackoutList.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSlider>
#include <QToolButton>

#include <cmath>
#include <limits>
#include <optional>

using namespace zd;
using namespace zd::ui;

namespace {

// The lengths come from SetUp(), which registers both paths with the player's library under 100
// and 50 seconds; the slider and progress numbers below are worked out from them.
const QString kThis = QStringLiteral("/library/Beats/This-0000/Audio/this.wav");   // 100 seconds
const QString kOther = QStringLiteral("/library/Beats/Other-0000/Audio/other.wav"); // 50 seconds

class BeatDetailTest : public test::MusicScreenTest {
protected:
    // The base fixture is set up first, because the player and addBeat() used here come from it.
    // The beat starts without an audio path; tests that need one set it before they build the
    // view.
    void SetUp() override
    {
        MusicScreenTest::SetUp();
        player.library.add(kThis, 100);
        player.library.add(kOther, 50);
        beat = addBeat(QStringLiteral("Night Drive"), QStringLiteral("Trap"));
    }
    // The view is activated and settled before it is handed over, because isVisible() is false for
    // a child of a hidden window and row rectangles need a finished layout. Changes made to the
    // beat before this call are what the card shows first. The caller owns the view.
    std::unique_ptr<BeatDetailView> makeView()
    {
        auto view = std::make_unique<BeatDetailView>(beat, context(), environment);
        view->resize(700, 900);
        activate(view.get());
        settle();
        return view;
    }
    // A button without the property yields an empty string, so a wrong icon fails the comparison
    // and nothing else.
    static QString symbol(QToolButton* button) { return button->property("symbolName").toString(); }
    // The beat's own import folder: title, dash, first eight characters of its id. An id starting
    // with 1234abcd gives "Beats/Night Drive-1234abcd/Trackouts". The title is written out here,
    // so this does not follow a test that renames the beat.
    QString trackouts() const
    {
        return QDir(library()).filePath(QStringLiteral("Beats/Night Drive-") + uuidText(beat->id()).left(8) + QStringLiteral("/Trackouts"));
    }
    // Joins each record to "name=category" in the beat's order, so one list comparison checks
    // names, categories, order and count together.
    QStringList trackoutNames() const
    {
        QStringList names;
        for (const auto& trackout : beat->trackouts())
            names << trackout->name() + u'=' + trackout->category();
        return names;
    }
    // The answer is queued before the click, because the click is what makes the card ask the
    // chooser. After the wait, settle() lets the card show the outcome, so callers can read the
    // rows or the alert at once.
    void importThroughTheButton(BeatDetailView& view, const QStringList& items)
    {
        chooser.answer(items);
        view.trackoutList()->addButton()->click();
        // The copies and the unpacking run in the background; the button comes back at the end,
        // however long a busy machine takes over them.
        QTRY_VERIFY_WITH_TIMEOUT(!view.trackoutList()->busy(), 120000);
        settle();
    }

    std::shared_ptr<Beat> beat;
};

} // namespace

// Seconds are cut, not rounded (59.9 gives 0:59), and minutes run past 59 with no hours part (3600
// gives 60:00). 1e300 is finite but far beyond any integer type, so a check for NaN and infinity
// alone would not be enough before a conversion.
TEST(BeatDuration, WholeMinutesAndSecondsAndZeroForWhatIsNoLength)
{
    const struct {
        double seconds;
        const char* text;
    } cases[] = {
        { 0, "0:00" },
        { 59.9, "0:59" },
        { 61, "1:01" },
        { 3600, "60:00" },
        { 6000, "100:00" },
        { std::nan(""), "0:00" },
        { std::numeric_limits<double>::infinity(), "0:00" },
        { -std::numeric_limits<double>::infinity(), "0:00" },
        { 1e300, "0:00" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(BeatDetailView::durationText(c.seconds), QString::fromLatin1(c.text)) << c.seconds;
}

TEST_F(BeatDetailTest, ShowsTheRecordAndWritesEveryEditIntoIt)
{
    beat->setAudioPath(kThis);
    // NaN stands in the record before the card is built, so the label has to cope with it on first
    // display. The audio path above matters too: without one the duration label is hidden.
    beat->setDuration(std::nan(""));
    auto view = makeView();
    EXPECT_EQ(view->titleField()->text(), QStringLiteral("Night Drive"));
    EXPECT_EQ(view->statusBadge()->text(), QStringLiteral("Черновик"));
    EXPECT_EQ(view->durationLabel()->text(), QStringLiteral("0:00"));
    EXPECT_FALSE(view->dateLabel()->text().contains(u':'));  // a date, no time of day
    EXPECT_EQ(view->statusPicker()->currentText(), QStringLiteral("Черновик"));
    EXPECT_EQ(BeatDetailView::statusTexts().size(), 7);

    // The typing goes in after the existing title, which is why the record ends as "Night Drive
    // II".
    QTest::keyClicks(view->titleField(), QStringLiteral(" II"));
    // Cleared first, so the expected "A min" does not depend on what the field already held.
    view->keyField()->clear();
    QTest::keyClicks(view->keyField(), QStringLiteral("A min"));
    QTest::keyClicks(view->moodField(), QStringLiteral("Dark"));
    view->bpmField()->selectAll();
    QTest::keyClicks(view->bpmField(), QStringLiteral("140"));
    // The second round replaces 140 with letters. Whether the field refuses them or the card
    // ignores them, the record has to keep the last valid number and must not fall to 0.
    view->bpmField()->selectAll();
    QTest::keyClicks(view->bpmField(), QStringLiteral("fast"));
    view->notesField()->setFocus();
    QTest::keyClicks(view->notesField(), QStringLiteral("For Timur"));
    EXPECT_EQ(beat->title(), QStringLiteral("Night Drive II"));
    EXPECT_EQ(beat->musicalKey(), QStringLiteral("A min"));
    EXPECT_EQ(beat->mood(), QStringLiteral("Dark"));
    EXPECT_EQ(beat->bpm(), 140);  // "fast" is no number
    EXPECT_EQ(beat->notes(), QStringLiteral("For Timur"));
}

// The first check also gives the other ones their meaning: in a window that is not shown, every
// isVisible() would be false and the hidden controls would prove nothing.
TEST_F(BeatDetailTest, WithoutAudioThereIsNothingToPlay)
{
    auto view = makeView();
    EXPECT_TRUE(view->noAudioLabel()->isVisible());
    EXPECT_EQ(view->noAudioLabel()->text(), QStringLiteral("Аудиофайл не прикреплён"));
    EXPECT_FALSE(view->playButton()->isVisible());
    EXPECT_FALSE(view->slider()->isVisible());
    EXPECT_FALSE(view->durationLabel()->isVisible());
}

// The slider counts thousandths of the track, so with 100 seconds a value of 400 is second 40. The
// steps build on each other: the other file plays, this one takes over, is sought, then paused.
TEST_F(BeatDetailTest, PlayButtonAndSliderFollowOnlyThisBeatsFile)
{
    beat->setAudioPath(kThis);
    beat->setDuration(100);
    auto view = makeView();
    EXPECT_EQ(view->durationLabel()->text(), QStringLiteral("1:40"));

    // Another beat plays: this card shows play and 0, and its slider moves nothing.
    player.service.toggle(kOther);
    // The position is set by hand, and player.fire() makes the service take it up: 25 of 50
    // seconds is the progress of 0.5 checked below.
    player.library.last(kOther)->currentTime = 25;
    player.fire();
    EXPECT_EQ(symbol(view->playButton()), QStringLiteral("play.circle.fill"));
    EXPECT_EQ(view->slider()->value(), 0);
    // If this reached the service, the other file would jump to second 35 (700 thousandths of 50).
    // The slider also has to return to 0, or the card would show a position for a file that is not
    // playing.
    view->slider()->setValue(700);
    EXPECT_EQ(player.library.last(kOther)->currentTime, 25);
    EXPECT_DOUBLE_EQ(player.service.progress(), 0.5);
    EXPECT_EQ(view->slider()->value(), 0);

    // Pressing play stops the other file and starts this one from its beginning.
    view->playButton()->click();
    EXPECT_EQ(player.service.playingPath(), kThis);
    EXPECT_TRUE(player.library.last(kOther)->stopped);
    EXPECT_EQ(symbol(view->playButton()), QStringLiteral("pause.circle.fill"));
    player.library.last(kThis)->currentTime = 40;
    player.fire();
    EXPECT_EQ(view->slider()->value(), 400);

    // Now the slider seeks this file.
    view->slider()->setValue(600);
    // 600 thousandths of 100 seconds. The seek reaches the file at once, with no player.fire() in
    // between.
    EXPECT_DOUBLE_EQ(player.library.last(kThis)->currentTime, 60);

    // Pausing keeps the slider where it was.
    view->playButton()->click();
    EXPECT_FALSE(player.service.isPlaying());
    EXPECT_EQ(symbol(view->playButton()), QStringLiteral("play.circle.fill"));
    EXPECT_EQ(view->slider()->value(), 600);
}

// The raw text is shown as it stands. The picker needs index -1, because falling back to the first
// option would make the card claim a status the record does not hold.
TEST_F(BeatDetailTest, UnknownStatusShowsInTheBadgeAndSelectsNoOption)
{
    beat->setStatusRaw(QStringLiteral("Продан дважды"));
    auto view = makeView();
    EXPECT_EQ(view->statusBadge()->text(), QStringLiteral("Продан дважды"));
    EXPECT_EQ(view->statusPicker()->currentIndex(), -1);
    view->statusPicker()->setCurrentIndex(3);
    // QComboBox emits activated() for a user's choice and not for setCurrentIndex(), so the signal
    // is sent by hand to play the user. Index 3 is the fourth status, "На продаже".
    Q_EMIT view->statusPicker()->activated(3);
    settle();
    EXPECT_EQ(beat->statusRaw(), QStringLiteral("На продаже"));
    EXPECT_EQ(view->statusBadge()->text(), QStringLiteral("На продаже"));
}

TEST_F(BeatDetailTest, OnlyFromCrmRemovesTheBeatWithItsRecordsAndKeepsTheFiles)
{
    // Real files on disk, since the test ends by checking that both outlive the records that point
    // to them.
    const QString audio = wav(QStringLiteral("Night Drive.wav"));
    const QString stem = wav(QStringLiteral("Kick.wav"));
    beat->setAudioPath(audio);
    // One record of each dependent kind, so the zero counts at the end show that deleting the beat
    // takes its licenses, trackouts and links along.
    beat->appendLicense(BeatLicense::create(QStringLiteral("MP3"), Decimal(29), nullptr, false));
    beat->appendTrackout(Trackout::create(QStringLiteral("Kick.wav"), stem, nullptr));
    beat->appendLink(AssetLink::create(QStringLiteral("Ссылка"), QStringLiteral("https://example.com")));
    context().save();
    auto view = makeView();

    // The first round cancels and must change nothing. The dialog is then opened again and fetched
    // anew for the round that confirms.
    view->deleteButton()->click();
    ASSERT_NE(view->deleteConfirmation(), nullptr);
    EXPECT_EQ(view->deleteConfirmation()->text(), BeatDetailView::deleteTitle);
    EXPECT_EQ(view->deleteConfirmation()->informativeText(), BeatDetailView::deleteMessage);
    answer(view->deleteConfirmation(), QStringLiteral("Отмена"));
    EXPECT_FALSE(beat->isDeleted());

    view->deleteButton()->click();
    answer(view->deleteConfirmation(), BeatDetailView::deleteConfirm);
    EXPECT_TRUE(beat->isDeleted());
    EXPECT_EQ(context().count<BeatLicense>(), 0);
    EXPECT_EQ(context().count<Trackout>(), 0);
    EXPECT_EQ(context().count<AssetLink>(), 0);
    EXPECT_TRUE(QFileInfo::exists(audio));
    EXPECT_TRUE(QFileInfo::exists(stem));
}

TEST_F(BeatDetailTest, OffersAreAddedAndEditedInPlace)
{
    auto view = makeView();
    LicenseList* list = view->licenseList();
    EXPECT_TRUE(list->rows().empty());
    // Both clicks come before settle(), so two additions in quick succession must still give two
    // rows and not merge into one.
    list->addButton()->click();
    list->addButton()->click();
    settle();
    ASSERT_EQ(list->rows().size(), 2u);
    for (LicenseRow* row : list->rows()) {
        EXPECT_EQ(row->nameField()->text(), QStringLiteral("Новая лицензия"));
        EXPECT_EQ(row->license()->price(), Decimal(0));
        EXPECT_TRUE(row->activeToggle()->isChecked());
        EXPECT_FALSE(row->license()->isExclusive());
        EXPECT_EQ(row->license()->currency(), QStringLiteral("EUR"));
    }

    // This pointer is used across several settle() calls. The list must therefore keep a row while
    // its license changes; rebuilding the rows on each change would leave the pointer dangling.
    LicenseRow* first = list->rows()[0];
    first->activeToggle()->click();
    EXPECT_FALSE(first->license()->isActive());
    settle();
    // Switching an offer off leaves it in the list, where it can be switched on again.
    EXPECT_EQ(list->rows().size(), 2u);

    // The "€" stays whatever the currency.
    first->license()->setCurrency(QStringLiteral("USD"));
    settle();
    EXPECT_EQ(first->findChild<QLabel*>(QStringLiteral("licenseCurrency"))->text(), QStringLiteral("€"));

    // Prices in the locale's notation, exactly; a text that is no number keeps the price.
    DecimalField* price = first->priceField();
    // The field's locale is fixed, so the comma is the decimal sign on whatever machine runs the
    // test.
    price->setNumberLocale(QLocale(QStringLiteral("ru_RU")));
    price->setFocus();
    price->selectAll();
    QTest::keyClicks(price, QStringLiteral("29,99"));
    // Checked before editingFinished(), so the price has to reach the record while it is typed.
    // The expected value is built from text, because 29.99 has no exact binary floating-point
    // form.
    EXPECT_EQ(first->license()->price(), Decimal("29.99"));
    EXPECT_EQ(decimalToText(first->license()->price()), QStringLiteral("29.99"));
    Q_EMIT price->editingFinished();
    price->selectAll();
    QTest::keyClicks(price, QStringLiteral("abc"));
    EXPECT_EQ(first->license()->price(), Decimal("29.99"));
    // Ending the edit is what puts the kept price back in place of "abc", written in the field's
    // own notation.
    Q_EMIT price->editingFinished();
    EXPECT_EQ(price->text(), QStringLiteral("29,99"));
}

// The producer types cents with a comma or a point, whatever the system's notation; a price that
// could mean two amounts keeps the former one, and the row says so under the field.
TEST_F(BeatDetailTest, APriceTakesEitherDecimalSignAndSaysWhenItKeptTheFormerOne)
{
    auto view = makeView();
    LicenseList* list = view->licenseList();
    list->addButton()->click();
    settle();
    LicenseRow* row = list->rows().front();
    DecimalField* price = row->priceField();
    auto* note = row->findChild<DecimalFieldNote*>();
    ASSERT_NE(note, nullptr);

    // Two digits after the sign cannot be a thousands group, so "29,99" is read as 29.99 even
    // where the comma is no decimal sign. "1.500" could be 1.5 or 1500, so the former 59.9 stays.
    // An empty last value means no note; otherwise the note quotes the typed text and writes the
    // kept price in the field's notation, 59,9 or 59.9.
    const struct {
        QLocale locale;
        QString typed;
        const char* stored;
        QString said;
    } cases[] = {
        { QLocale::c(), QStringLiteral("29,99"), "29.99", {} },
        { QLocale(QStringLiteral("ru_RU")), QStringLiteral("59.99"), "59.99", {} },
        { QLocale(QStringLiteral("ru_RU")), QStringLiteral("1.500"), "59.9",
          QStringLiteral("Не удалось прочитать «1.500», осталось 59,9") },
        { QLocale::c(), QStringLiteral("1.500"), "59.9", QStringLiteral("Не удалось прочитать «1.500», осталось 59.9") },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE((c.locale.name() + " " + c.typed).toStdString());
        // Each case starts again from 59.9, so a kept price cannot be confused with one stored by
        // the case before. The field has to show it before the new text is typed over it.
        row->license()->setPrice(Decimal("59.9"));
        settle();
        price->setNumberLocale(c.locale);
        price->setFocus();
        price->selectAll();
        test::typeCharacters(price, c.typed);
        Q_EMIT price->editingFinished();
        settle();
        EXPECT_EQ(row->license()->price(), Decimal(c.stored));
        EXPECT_EQ(note->isVisible(), !c.said.isEmpty());
        EXPECT_EQ(note->text(), c.said);
        if (!c.said.isEmpty()) {
            // Both refused cases type "1.500", so the locale in the name keeps the second picture
            // from overwriting the first. Another refused case in a further locale would need a
            // name of its own.
            const QString name = QStringLiteral("licence-price-unclear-") + (c.locale == QLocale::c() ? "C" : "ru_RU");
            EXPECT_FALSE(test::saveScreenshot(*view, name, QSize(700, 900)).isEmpty());
        }
    }
}

// With two keywords in a name, as in "Kick 808" and "808 Bass", the earlier one gives the
// category. Case does not matter and a part of a word is enough: "BASSLINE" is Bass. The extension
// is searched too, so "track.fx" is FX, while "Effects" does not contain "fx" and falls back to
// Stem, as does an empty name.
TEST(TrackoutCategory, FirstKeywordInTheNameDecides)
{
    const std::pair<const char*, const char*> cases[] = {
        { "Kick 808.wav", "Kick" },   { "808 Bass.wav", "808" },       { "BASSLINE.WAV", "Bass" },
        { "Lead Vocals.wav", "Vocal" }, { "Melody Keys.wav", "Melody" }, { "Snare Drum.wav", "Snare" },
        { "Drum Loop.wav", "Drums" }, { "Riser FX.wav", "FX" },        { "Pad.wav", "Stem" },
        { "Effects.wav", "Stem" },     { "", "Stem" },                   { "track.fx", "FX" },
    };
    for (const auto& [name, category] : cases)
        EXPECT_EQ(TrackoutList::trackoutCategory(QString::fromUtf8(name)), QString::fromLatin1(category)) << name;
}

TEST_F(BeatDetailTest, TrackoutsFromAFolderAZipAndFilesOfTheDialog)
{
    // Audio at two depths, plus a hidden file and a text file that must not become trackouts.
    wav(QStringLiteral("Session/Drums/Kick.wav"));
    wav(QStringLiteral("Session/Vox/Lead Vocals.wav"));
    wav(QStringLiteral("Session/.hidden.wav"));
    textFile(QStringLiteral("Session/notes.txt"));
    const QString zip = outside(QStringLiteral("Stems.zip"));
    test::writeZip(zip, { { QStringLiteral("Stems/808 Bass.wav"), "bass" }, { QStringLiteral("readme.txt"), "r" } });
    const QString single = wav(QStringLiteral("Riser FX.wav"));

    auto view = makeView();
    TrackoutList* group = view->trackoutList();
    EXPECT_TRUE(group->emptyLabel()->isVisible());
    EXPECT_EQ(group->emptyLabel()->text(), QStringLiteral("Trackouts пока не прикреплены"));
    EXPECT_EQ(group->addButton()->text(), TrackoutList::addTitle);

    // The same file is chosen twice on purpose: the second copy must get a new name instead of
    // replacing the first.
    importThroughTheButton(*view, { outside(QStringLiteral("Session")), zip, single, single });

    ASSERT_EQ(chooser.asked().size(), 1u);
    const FileRequest& asked = chooser.asked()[0].request;
    EXPECT_EQ(chooser.asked()[0].kind, FileChooser::Kind::FilesAndFolders);
    EXPECT_EQ(asked.title, QStringLiteral("Добавить trackouts и stems"));
    EXPECT_EQ(asked.message, QStringLiteral("Выберите аудиофайлы, ZIP-архив или целую папку"));
    EXPECT_EQ(asked.acceptLabel, QStringLiteral("Добавить"));
    EXPECT_TRUE(asked.multiple);

    // Records follow the order of the chosen items: the folder's files, the archive's, then the
    // single file and its double, renamed "Riser FX-2.wav". The hidden file and both text files
    // are absent.
    EXPECT_EQ(trackoutNames(), QStringList({ "Kick.wav=Kick", "Lead Vocals.wav=Vocal", "808 Bass.wav=808", "Riser FX.wav=FX",
                                             "Riser FX-2.wav=FX" }));
    const auto stored = beat->trackouts();
    EXPECT_EQ(stored[0]->filePath(), trackouts() + QStringLiteral("/Session/Drums/Kick.wav"));
    // "Stems" appears twice because the archive is unpacked into a folder named after it, and its
    // entries bring a "Stems" folder of their own. The archive's copy stays beside that folder.
    EXPECT_EQ(stored[2]->filePath(), trackouts() + QStringLiteral("/Stems/Stems/808 Bass.wav"));
    EXPECT_EQ(stored[0]->fileSize(), 0);
    EXPECT_TRUE(QFileInfo::exists(trackouts() + QStringLiteral("/Stems.zip")));
    // The test has not saved anything since the import, so a successful import must save its
    // records itself.
    EXPECT_FALSE(context().hasChanges());
    EXPECT_FALSE(group->emptyLabel()->isVisible());
    ASSERT_EQ(group->model()->rowCount(), 5);
    EXPECT_EQ(group->model()->index(2).data(TrackoutListModel::CategoryRole).toString(), QStringLiteral("808"));
    EXPECT_EQ(group->model()->index(2).data().toString(), QStringLiteral("808 Bass.wav"));
    EXPECT_TRUE(group->addButton()->isEnabled());
    EXPECT_EQ(view->trackoutAlert(), nullptr);

    // A row's trash removes the record at once and keeps the file.
    const QRect firstRow = group->list()->visualRect(group->model()->index(0));
    // The trash is an area within the row, not a child widget, so the click goes to the list's
    // viewport at the place the delegate reports for that row.
    QTest::mouseClick(group->list()->viewport(), Qt::LeftButton, {}, TrackoutRowDelegate::deleteRect(firstRow).center());
    settle();
    EXPECT_EQ(group->model()->rowCount(), 4);
    EXPECT_TRUE(QFileInfo::exists(trackouts() + QStringLiteral("/Session/Drums/Kick.wav")));
    // The removal is saved as well, without a call from the test.
    EXPECT_FALSE(context().hasChanges());
}

TEST_F(BeatDetailTest, TrackoutFailuresAreShownAndStopTheImport)
{
    const QString first = wav(QStringLiteral("Kick.wav"));
    const QString third = wav(QStringLiteral("Snare.wav"));
    textFile(QStringLiteral("Docs/readme.txt"));
    const QString hostile = outside(QStringLiteral("Hostile.zip"));
    test::writeZip(hostile, { { QStringLiteral("../x.wav"), "x" } });
    const QString kit = outside(QStringLiteral("kit.zip"));
    test::writeZip(kit, { { QStringLiteral("Stems/Bass.wav"), QByteArray(3000, 'b') } });
    auto view = makeView();
    // Starts the table with nothing unsaved, so the changes found after the first case come from
    // its import.
    context().save();

    // The cases share one beat and depend on their order. In the first, Kick.wav is taken in, the
    // missing second item stops the import, and Snare.wav is not reached. Its record stays,
    // unsaved, which is why the later cases still expect "Kick.wav=Kick" and unsaved changes
    // although they add nothing.
    const struct {
        const char* name;
        QStringList items;
        QString message;       // the start of the alert's text
        QStringList trackouts; // what the beat holds afterwards
        bool saved;
        // With 10 bytes free, the copy of the archive itself is already too much, so the message
        // asks for the size of kit.zip and not for the 3000 bytes packed in it.
        qint64 freeBytes = -1; // what the disk has free; -1: what it says
        int flushError = 0;    // what the disk's flush fails with after the copies; 0: none
    } cases[] = {
        { "second of three fails", { first, outside(QStringLiteral("gone")), third }, QStringLiteral("Источник"),
          { "Kick.wav=Kick" }, false },
        { "a folder without audio", { outside(QStringLiteral("Docs")) },
          QStringLiteral("В выбранном источнике не найдено аудиофайлов."), { "Kick.wav=Kick" }, false },
        { "a ZIP that writes outside", { hostile }, QStringLiteral("Не удалось распаковать ZIP: "), { "Kick.wav=Kick" }, false },
        { "a disk too full for the kit", { kit },
          QStringLiteral("Недостаточно места на диске: нужно %1, свободно 10 Б").arg(Archive::Reason::sizeText(QFileInfo(kit).size())),
          { "Kick.wav=Kick" }, false, 10 },
        { "a disk that fails to write the copies", { third, kit },
          QStringLiteral("Не удалось записать файлы на диск: ошибка чтения или записи на диске"), { "Kick.wav=Kick" }, false,
          -1, EIO },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Hidden entries are listed too, so a half-written or temporary file left behind by a
        // failed import would show up in the comparison below.
        const QStringList before = QDir(trackouts()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        // The optionals let a simulated disk fault exist just for the cases that ask for one. Both
        // are reset right after the import, so the checks and the next case work with the real
        // disk again.
        std::optional<test::ScopedFreeSpace> disk;
        if (c.freeBytes >= 0)
            disk.emplace(c.freeBytes);
        std::optional<test::ScopedFailingFlush> failing;
        if (c.flushError)
            failing.emplace(c.flushError);
        importThroughTheButton(*view, c.items);
        disk.reset();
        failing.reset();
        QMessageBox* alert = view->trackoutAlert();
        ASSERT_NE(alert, nullptr);
        EXPECT_EQ(alert->text(), QStringLiteral("Не удалось загрузить trackouts"));
        // Just the beginning is compared, because some messages go on with details that the table
        // leaves out.
        EXPECT_TRUE(alert->informativeText().startsWith(c.message)) << alert->informativeText().toStdString();
        EXPECT_EQ(trackoutNames(), c.trackouts);
        EXPECT_EQ(context().hasChanges(), !c.saved);
        EXPECT_FALSE(view->trackoutList()->busy());
        EXPECT_TRUE(view->trackoutList()->addButton()->isEnabled());
        // When the disk is full or the flush fails, the import must leave no copies behind. In the
        // flush case both Snare.wav and the kit have to disappear again. The first case is
        // different: it keeps the Kick.wav copied before the failure.
        if (c.freeBytes >= 0 || c.flushError) {
            EXPECT_EQ(QDir(trackouts()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), before);
        }
        // Closing the alert clears the view's pointer, so an alert found in the next case is a new
        // one.
        answer(alert, QStringLiteral("OK"));
        EXPECT_EQ(view->trackoutAlert(), nullptr);
    }
    // An archive is unpacked into its own folder under Trackouts, so "../x.wav" would have landed
    // here, one level up.
    EXPECT_FALSE(QFileInfo::exists(trackouts() + QStringLiteral("/x.wav")));
}

// Copying a folder that holds the beat's own "Trackouts" into it would never end.
TEST_F(BeatDetailTest, AFolderAroundTheBeatsTrackoutsIsRefused)
{
    auto view = makeView();
    const QString beatFolder = QFileInfo(trackouts()).absolutePath();
    // The folders are made by hand because nothing has been imported yet. Trackouts must exist to
    // be chosen as a source, and the audio file below ensures that the beat's folder is not turned
    // down merely for lack of audio.
    QDir().mkpath(trackouts());
    QDir().mkpath(QDir(beatFolder).filePath(QStringLiteral("Audio")));
    test::writeWav(QDir(beatFolder).filePath(QStringLiteral("Audio/Night Drive.wav")), 8000, 8000);
    // Trackouts itself, then three folders that contain it at different depths: the beat's, the
    // whole library and "Beats".
    for (const QString& folder : { trackouts(), beatFolder, library(), QDir(library()).filePath(QStringLiteral("Beats")) }) {
        SCOPED_TRACE(folder.toStdString());
        importThroughTheButton(*view, { folder });
        ASSERT_NE(view->trackoutAlert(), nullptr);
        // The alert has to name the chosen folder, which tells this refusal from a general failure
        // message.
        EXPECT_TRUE(view->trackoutAlert()->informativeText().contains(QFileInfo(folder).fileName()));
        answer(view->trackoutAlert(), QStringLiteral("OK"));
        EXPECT_TRUE(beat->trackouts().empty());
        // Nothing may have been copied before the refusal, not even a hidden file; this also gives
        // the next folder the same empty start.
        EXPECT_TRUE(QDir(trackouts()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());
    }
}
