/*
 * Drives the editor of one loop through its widgets and checks what reaches the Loop record, the
 * audio player and the host. The fixture puts two files of known length in the player's library
 * and one loop in the store, and each test builds its view over that loop. Edits go from a field
 * into the record, while changes to the record or the player come back into the view after
 * settle() or player.fire(). Deleting is left to the host, which here is a counter.
 */
#include "music_support.h"

#include "support/KeyTyping.h"

#include "ui/features/Music/LoopDetailView.h"
#include "ui/features/Music/RecordForm.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSlider>
#include <QToolButton>

#include <cmath>
#include <limits>

using namespace zd;
using namespace zd::ui;

namespace {

const QString kThis = QStringLiteral("/library/Loops/Pad.wav");
const QString kOther = QStringLiteral("/library/Beats/Other.wav");

class LoopDetailTest : public test::MusicScreenTest {
protected:
    void SetUp() override
    {
        // GoogleTest runs just the overriding SetUp, so the base one is called by hand, and before
        // its player and context are used.
        MusicScreenTest::SetUp();
        player.library.add(kThis, 100);
        player.library.add(kOther, 50);
        loop = Loop::create(QStringLiteral("Pad"), kThis);
        context().insert(loop);
    }
    std::unique_ptr<LoopDetailView> makeView()
    {
        // The callback holds the fixture, so a view must not outlive the test. It only counts,
        // which shows that deletion was asked for without anything being deleted.
        auto view = std::make_unique<LoopDetailView>(loop, context(), [this] { ++deleteAsked; }, environment);
        view->resize(760, 700);
        activate(view.get());
        return view;
    }
    // Icons are compared by the name the button keeps in a property, not by their pixels.
    static QString symbol(QToolButton* button) { return button->property("symbolName").toString(); }

    std::shared_ptr<Loop> loop;
    int deleteAsked = 0;
};

} // namespace

TEST_F(LoopDetailTest, LengthIsWholeMinutesAndSecondsOfTheStoredDuration)
{
    // Fractions of a second are dropped, not rounded: 95.7 is 1 minute 35. There is no hours part,
    // so 3725 is 62 minutes 5. A duration that is negative, infinite or not a number reads as
    // zero.
    const struct {
        double seconds;
        const char* shown;
    } cases[] = {
        { 0, "0:00" },
        { 59.9, "0:59" },
        { 61, "1:01" },
        { 95.7, "1:35" },
        { 3725, "62:05" },
        { std::nan(""), "0:00" },
        { -1, "0:00" },
        { std::numeric_limits<double>::infinity(), "0:00" },
    };
    // The view exists before the durations are set, so each case also checks that the label
    // follows a later change of the record.
    auto view = makeView();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seconds);
        loop->setDuration(c.seconds);
        settle();
        EXPECT_EQ(view->preview()->durationLabel()->text(), QString::fromLatin1(c.shown));
    }
    // Lengths no integer holds are still counted, not cast.
    EXPECT_EQ(RecordForm::lengthText(1e20), QStringLiteral("1666666666666666752:40"));
    // 1e300 / 60 is about 1.67e298, which has 299 digits before the point; the colon and two
    // digits of seconds are the other 3. Only the first sixteen digits are compared, about as many
    // as a double holds.
    const QString huge = RecordForm::lengthText(1e300);
    EXPECT_TRUE(huge.startsWith(QStringLiteral("1666666666666666"))) << huge.toStdString();
    EXPECT_EQ(huge.size(), 299 + 3);
}

TEST_F(LoopDetailTest, PreviewFollowsOnlyThisLoopsFile)
{
    auto view = makeView();
    AudioPreviewRow* preview = view->preview();
    EXPECT_FALSE(view->noAudioLabel()->isVisible());

    // Another file plays: play icon, slider at 0, and moving it seeks nothing.
    player.service.toggle(kOther);
    // The test moves the player's clock itself; fire() then makes the new state known.
    player.library.last(kOther)->currentTime = 25;
    player.fire();
    EXPECT_EQ(symbol(preview->playButton()), QStringLiteral("play.circle.fill"));
    EXPECT_EQ(preview->slider()->value(), 0);
    preview->slider()->setValue(700);
    EXPECT_EQ(player.library.last(kOther)->currentTime, 25);
    EXPECT_EQ(preview->slider()->value(), 0);

    // The button switches the player to this loop; now the slider seeks it.
    preview->playButton()->click();
    EXPECT_EQ(player.service.playingPath(), kThis);
    EXPECT_EQ(symbol(preview->playButton()), QStringLiteral("pause.circle.fill"));
    // 500 must land on 50 in a file 100 seconds long, so the slider counts in thousandths of the
    // length.
    preview->slider()->setValue(500);
    EXPECT_DOUBLE_EQ(player.library.last(kThis)->currentTime, 50);

    // At the end of the file: the play icon, the slider at its right end.
    player.library.last(kThis)->currentTime = 100;
    // The end of a file is the last position and a stopped player together. The slider must then
    // stay at the right, not drop to 0 as it does while another loop's file plays.
    player.library.last(kThis)->playing = false;
    player.fire();
    EXPECT_FALSE(player.service.isPlaying());
    EXPECT_EQ(symbol(preview->playButton()), QStringLiteral("play.circle.fill"));
    EXPECT_EQ(preview->slider()->value(), preview->slider()->maximum());
    // Pressing it again starts from the beginning.
    preview->playButton()->click();
    EXPECT_TRUE(player.service.isPlaying());
    EXPECT_EQ(player.library.last(kThis)->currentTime, 0);
}

TEST_F(LoopDetailTest, FieldsWriteTheRecordAsTyped)
{
    auto view = makeView();
    // Pairs each field with a getter for the property it must write. The getters read the loop
    // when called, so they see the value after typing.
    const struct {
        QLineEdit* field;
        const char* typed;
        std::function<QString()> stored;
    } cases[] = {
        { view->nameField(), "Night Pad", [this] { return loop->name(); } },
        { view->keyField(), "A min", [this] { return loop->musicalKey(); } },
        { view->genreField(), "Trap", [this] { return loop->genre(); } },
        { view->moodField(), "Dark", [this] { return loop->mood(); } },
        { view->statusField(), "Готов к продаже ✓", [this] { return loop->status(); } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        c.field->setFocus();
        // With everything selected, the typed text replaces the old value instead of being added
        // to it.
        c.field->selectAll();
        test::typeCharacters(c.field, QString::fromUtf8(c.typed));
        // Read straight after the last character, with no settle() or change of focus between, so
        // a field has to write while it is being typed in.
        EXPECT_EQ(c.stored(), QString::fromUtf8(c.typed));
    }
    view->notes()->field()->setFocus();
    QTest::keyClicks(view->notes()->field(), QStringLiteral("Sidechain"));
    EXPECT_EQ(loop->notes(), QStringLiteral("Sidechain"));

    // BPM takes whole numbers only; anything else leaves it and the field shows it again.
    view->bpmField()->setFocus();
    view->bpmField()->selectAll();
    QTest::keyClicks(view->bpmField(), QStringLiteral("abc"));
    // 120 is the tempo a new loop starts with. The letters stay out of the record, and the field's
    // own text is checked once the focus has moved to the name.
    EXPECT_EQ(loop->bpm(), 120);
    view->nameField()->setFocus();
    EXPECT_EQ(view->bpmField()->text(), QStringLiteral("120"));
    view->bpmField()->setFocus();
    view->bpmField()->selectAll();
    QTest::keyClicks(view->bpmField(), QStringLiteral("94"));
    EXPECT_EQ(loop->bpm(), 94);
}

TEST_F(LoopDetailTest, EachAddGivesOneMoreLinkAndDeleteOnlyAsksTheHost)
{
    auto view = makeView();
    for (int expected = 1; expected <= 3; ++expected) {
        view->linksEditor()->addButton()->click();
        settle();
        // Has to hold before back() is used, which is undefined on an empty list.
        ASSERT_EQ(loop->links().size(), size_t(expected));
        EXPECT_EQ(loop->links().back()->title(), QStringLiteral("Ссылка"));
        EXPECT_TRUE(loop->links().back()->url().isEmpty());
        EXPECT_EQ(view->linksEditor()->rows().size(), size_t(expected));
    }
    view->deleteButton()->click();
    // The view passes the wish on through its callback and leaves the record alone; asking the
    // user and deleting are the host's part.
    EXPECT_EQ(deleteAsked, 1);
    EXPECT_FALSE(loop->isDeleted());
}
