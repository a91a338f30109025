/*
 * Tests the library screen's header and its music cards against a fake player, so playback is
 * followed without real audio. Cards made by the fixture share one playback service: a click on a
 * card's preview button changes the service, and the tests then read the state back from each
 * card, including cards that weren't clicked. The palette and the reduced motion setting are
 * shared by the whole process, so the fixture sets both before a test and puts them back
 * afterwards. Most checks read properties, texts and colours; one looks at the pixels of a grabbed
 * button, and the last saves a screenshot.
 */
#include "support/AudioPlayerFakes.h"
#include "support/Screenshot.h"

#include "platform/Settings.h"
#include "ui/design/ApplicationLook.h"
#include "ui/design/DesignSystem.h"
#include "ui/design/InterfaceTheme.h"
#include "ui/design/LibraryHero.h"
#include "ui/design/Motion.h"
#include "ui/design/MusicLibraryCard.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEnterEvent>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>

using namespace zd;
using namespace zd::ui;

namespace {

// SetUp registers both paths with the fake library; tests use them to tell cards of the same file
// from cards of another.
const QString kBeat = QStringLiteral("/library/Beats/Закат.wav");
const QString kLoop = QStringLiteral("/library/Loops/drums.wav");

class LibraryComponentsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        Settings::resetShared(home.filePath(QStringLiteral("Settings.json")));
        InterfaceTheme::shared().setName(InterfaceTheme::defaultName);
        // Motion is switched on explicitly, so the hover test doesn't depend on the setting of the
        // machine it runs on.
        Motion::setReduceMotionOverride(false);
        // SetUp runs before each test, but a static local is initialised once per process, so the
        // look is applied a single time. The comma expression only supplies a value to initialise
        // it with.
        static const bool looked = (applyApplicationLook(*qApp), true);
        (void)looked;
        p.library.add(kBeat, 180);
        p.library.add(kLoop, 8);
    }
    void TearDown() override
    {
        // Tests change the palette and the motion override and may stop early at a fatal
        // assertion. TearDown runs even then, so the next test starts from known values.
        InterfaceTheme::shared().setName(InterfaceTheme::defaultName);
        Motion::setReduceMotionOverride(std::nullopt);
    }

    // Title, details, status and symbol are the same for every card made here, so differences
    // between cards come from the path alone. Passing nullopt makes a card without a file. The
    // card isn't shown; tests that need a visible one call show() themselves.
    std::unique_ptr<MusicLibraryCard> card(const std::optional<QString>& path, std::function<void()> detail = {})
    {
        auto made = std::make_unique<MusicLibraryCard>(QStringLiteral("Закат"), QStringLiteral("140 BPM · A min"),
                                                       QStringLiteral("Готов"), QStringLiteral("waveform"), path,
                                                       std::move(detail), p.service);
        made->resize(240, made->sizeHint().height());
        return made;
    }
    // Reads the symbol's name from a property of the button, which spares comparing pixels. A
    // button without that property gives an empty string, which matches none of the expected
    // names.
    static QString previewSymbol(const MusicLibraryCard& card)
    {
        return card.previewButton()->property("symbolName").toString();
    }
    // Sends the enter or leave event straight to the card, so the result doesn't depend on where
    // the real pointer is.
    static void hover(MusicLibraryCard& card, bool in)
    {
        if (in) {
            QEnterEvent enter(QPointF(10, 10), QPointF(10, 10), QPointF(10, 10));
            QCoreApplication::sendEvent(&card, &enter);
        } else {
            QEvent leave(QEvent::Leave);
            QCoreApplication::sendEvent(&card, &leave);
        }
    }

    QTemporaryDir home;
    // Cards are locals of the test bodies, so they are destroyed before the fixture and the
    // service they were given.
    test::FakePlayer p;
};

TEST_F(LibraryComponentsTest, HeroCountLineIsCountUnitAndThisComputer)
{
    // The three forms go with counts such as 1, 3 and 5, in that order; 0 takes the third.
    LibraryHero hero(QStringLiteral("Лупы"), QStringLiteral("Короткие петли"), QStringLiteral("repeat"), 0,
                     PluralForms { QStringLiteral("луп"), QStringLiteral("лупа"), QStringLiteral("лупов") });
    EXPECT_EQ(hero.countText(), QStringLiteral("0 лупов · На этом компьютере"));
    EXPECT_EQ(hero.findChild<QLabel*>(QStringLiteral("heroTitle"))->text(), QStringLiteral("Лупы"));
    EXPECT_EQ(hero.findChild<QLabel*>(QStringLiteral("heroSubtitle"))->text(), QStringLiteral("Короткие петли"));
    EXPECT_EQ(hero.findChild<QWidget*>(QStringLiteral("heroTile"))->property("symbolName").toString(),
              QStringLiteral("repeat"));
    hero.setCount(1234);
    // 1234 ends in 34, so it takes the form used for 3 and 4. The number is written without a
    // thousands separator.
    EXPECT_EQ(hero.countText(), QStringLiteral("1234 лупа · На этом компьютере"));
    // The unit takes the form its count asks for.
    for (const auto& [count, line] : std::vector<std::pair<int, const char*>> {
             { 1, "1 луп" }, { 3, "3 лупа" }, { 5, "5 лупов" }, { 11, "11 лупов" }, { 21, "21 луп" }, { 112, "112 лупов" } }) {
        // The last two digits decide before the last one: 11 and 112 take the third form although
        // they end in 1 and 2, while 21 goes with 1.
        hero.setCount(count);
        EXPECT_EQ(hero.countText(), QString::fromUtf8(line) + QStringLiteral(" · На этом компьютере"));
    }
}

TEST_F(LibraryComponentsTest, HeroCountFollowsThePalette)
{
    LibraryHero hero(QStringLiteral("Биты"), QString(), QStringLiteral("waveform"), 3,
                     PluralForms { QStringLiteral("бит"), QStringLiteral("бита"), QStringLiteral("битов") });
    auto* count = hero.findChild<QLabel*>(QStringLiteral("heroCount"));
    // The accent itself where it reads; a light one ("Розовый") in its nearest legible shade.
    EXPECT_EQ(count->palette().color(QPalette::WindowText), InterfaceTheme::color(QStringLiteral("Лёд")));
    InterfaceTheme::shared().setName(QStringLiteral("Розовый"));
    // Read from the same label as before, so the new colour must reach an existing header without
    // it being rebuilt.
    const QColor pink = count->palette().color(QPalette::WindowText);
    EXPECT_NE(pink, InterfaceTheme::color(QStringLiteral("Лёд")));
    EXPECT_EQ(pink, DS::readable(InterfaceTheme::color(QStringLiteral("Розовый")), DS::detailBackground()));
    EXPECT_GE(DS::contrast(pink, DS::detailBackground()), DS::minimumTextContrast);
}

TEST_F(LibraryComponentsTest, CardWithoutAFileHasADisabledPreviewThatDoesNothing)
{
    auto item = card(std::nullopt);
    item->show();
    EXPECT_FALSE(item->previewButton()->isEnabled());
    EXPECT_EQ(previewSymbol(*item), QStringLiteral("play.fill"));
    QTest::mouseClick(item->previewButton(), Qt::LeftButton);
    // Both are checked: no file was opened, and the service doesn't name one as playing.
    EXPECT_TRUE(p.library.opened.empty());
    EXPECT_FALSE(p.service.playingPath().has_value());
}

TEST_F(LibraryComponentsTest, CardsOfTheSameFileShowPauseTogetherAndOthersPlay)
{
    auto first = card(kBeat);
    auto second = card(kBeat);
    auto other = card(kLoop);
    QTest::mouseClick(first->previewButton(), Qt::LeftButton);
    EXPECT_EQ(p.service.playingPath(), kBeat);
    // Only the first card was clicked; the second has to learn of the change from the service.
    for (auto* same : {first.get(), second.get()}) {
        EXPECT_TRUE(same->isPlaying());
        EXPECT_EQ(previewSymbol(*same), QStringLiteral("pause.fill"));
        EXPECT_EQ(same->previewButton()->accessibleName(), QStringLiteral("Пауза"));
    }
    EXPECT_EQ(previewSymbol(*other), QStringLiteral("play.fill"));
    EXPECT_EQ(other->previewButton()->accessibleName(), QStringLiteral("Прослушать луп"));

    // Starting another file turns both back at once.
    QTest::mouseClick(other->previewButton(), Qt::LeftButton);
    EXPECT_EQ(previewSymbol(*first), QStringLiteral("play.fill"));
    EXPECT_EQ(previewSymbol(*second), QStringLiteral("play.fill"));
    EXPECT_EQ(previewSymbol(*other), QStringLiteral("pause.fill"));
}

TEST_F(LibraryComponentsTest, APausedFileShowsPlayAndItsButtonResumesTheSameFile)
{
    auto item = card(kBeat);
    QTest::mouseClick(item->previewButton(), Qt::LeftButton);
    // Moves the fake player to a position other than its start, so that a restart can be told from
    // a resume.
    p.library.last(kBeat)->currentTime = 42;
    QTest::mouseClick(item->previewButton(), Qt::LeftButton);
    EXPECT_FALSE(item->isPlaying());
    EXPECT_EQ(previewSymbol(*item), QStringLiteral("play.fill"));
    QTest::mouseClick(item->previewButton(), Qt::LeftButton);
    EXPECT_TRUE(item->isPlaying());
    // Still one opened player after three clicks: pausing and resuming use the same one, and its
    // position of 42 is kept.
    EXPECT_EQ(p.library.opened.size(), 1u);
    EXPECT_EQ(p.library.last(kBeat)->currentTime, 42);
}

TEST_F(LibraryComponentsTest, DetailButtonOpensTheItemFromAnywhereOnItsLabel)
{
    // Declared before the card because the callback holds a reference to it, so it outlives the
    // card.
    int opened = 0;
    auto item = card(kBeat, [&] { ++opened; });
    item->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(item.get()));
    QAbstractButton* detail = item->detailButton();
    QTest::mouseClick(detail, Qt::LeftButton, {}, QPoint(5, 5));                                   // on the title
    // Four pixels in from the bottom right corner, far from the first click, so the whole area of
    // the button has to react.
    QTest::mouseClick(detail, Qt::LeftButton, {}, QPoint(detail->width() - 4, detail->height() - 4));  // the arrow
    EXPECT_EQ(opened, 2);
    // Opening the details must not start a preview.
    EXPECT_TRUE(p.library.opened.empty());
}

// The symbol on the preview button is black on the light lime accent and white on the others.
TEST_F(LibraryComponentsTest, PreviewSymbolIsBlackOnLimeAndWhiteElsewhere)
{
    auto item = card(kBeat);
    item->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(item.get()));
    for (const auto& [palette, dark] : {std::pair{QStringLiteral("Лайм"), true}, std::pair{QStringLiteral("Лёд"), false},
                                        std::pair{QStringLiteral("Оранжевый"), false}}) {
        SCOPED_TRACE(palette.toStdString());
        InterfaceTheme::shared().setName(palette);
        const QImage image = item->previewButton()->grab().toImage();
        const QColor accent = InterfaceTheme::color(palette);
        // The symbol's pixels are those far from the accent fill inside the circle.
        int darkPixels = 0, lightPixels = 0;
        // Looks at a block of 20 by 20 pixels, from 14 to 33 in both directions, to stay clear of
        // whatever lies outside the circle.
        for (int y = 14; y < 34; ++y)
            for (int x = 14; x < 34; ++x) {
                const QColor c = image.pixelColor(x, y);
                // The differences of the three channels are added up. With an accent of (100, 200,
                // 50), a pixel of (130, 220, 60) is 30 + 20 + 10 = 60 away and is skipped as fill,
                // while black is 350 away and counts as part of the symbol.
                if (std::abs(c.red() - accent.red()) + std::abs(c.green() - accent.green())
                        + std::abs(c.blue() - accent.blue()) < 120)
                    continue;
                (c.lightness() < 128 ? darkPixels : lightPixels)++;
            }
        // Some pixels of the expected tone must be there, otherwise a button with no symbol would
        // pass the check for zero below.
        EXPECT_GT(dark ? darkPixels : lightPixels, 10);
        EXPECT_EQ(dark ? lightPixels : darkPixels, 0);
    }
}

TEST_F(LibraryComponentsTest, HoverRaisesTheCardUnlessMotionIsReduced)
{
    auto item = card(kBeat);
    item->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(item.get()));
    hover(*item, true);
    EXPECT_TRUE(item->isHovered());
    // The lift is animated, so it is polled for up to two seconds, and it must end exactly at
    // hoverLift, not merely near it.
    EXPECT_TRUE(QTest::qWaitFor([&] { return item->lift() == MusicLibraryCard::hoverLift; }, 2000));
    hover(*item, false);
    EXPECT_FALSE(item->isHovered());
    EXPECT_TRUE(QTest::qWaitFor([&] { return item->lift() == 0; }, 2000));

    // Set only after the card has come back to 0, so that a lift seen later can come only from the
    // second hover.
    Motion::setReduceMotionOverride(true);
    hover(*item, true);
    EXPECT_TRUE(item->isHovered());
    // There is no change to wait for, so a fixed pause gives an unwanted animation time to show
    // itself. The hovered state is still tracked; only the movement is left out.
    QTest::qWait(100);
    EXPECT_EQ(item->lift(), 0);
}

TEST_F(LibraryComponentsTest, ScreenshotOfACardGrid)
{
    // The widgets below are children of this local one and are deleted with it, before the
    // fixture's service goes.
    QWidget grid;
    grid.setAutoFillBackground(true);
    auto* layout = new QGridLayout(&grid);
    layout->setSpacing(18);
    layout->setContentsMargins(24, 12, 24, 24);
    auto* hero = new LibraryHero(QStringLiteral("База битов"), QStringLiteral("Биты, лицензии и trackouts"),
                                 QStringLiteral("waveform"), 3,
                                 PluralForms { QStringLiteral("бит"), QStringLiteral("бита"), QStringLiteral("битов") }, &grid);
    layout->addWidget(hero, 0, 0, 1, 3);
    auto* playing = new MusicLibraryCard(QStringLiteral("Закат над районом"), QStringLiteral("140 BPM · A min"),
                                         QStringLiteral("Готов"), QStringLiteral("waveform"), kBeat, {}, p.service, &grid);
    auto* hovered = new MusicLibraryCard(QStringLiteral("Очень длинное название бита, которое не помещается в две строки карточки"),
                                         QStringLiteral("92 BPM · C min"), QStringLiteral("Черновик"),
                                         QStringLiteral("music.note"), kLoop, {}, p.service, &grid);
    auto* silent = new MusicLibraryCard(QStringLiteral("Без файла"), QStringLiteral("Аудиофайл не прикреплён"),
                                        QStringLiteral("Идея"), QStringLiteral("waveform"), std::nullopt, {}, p.service, &grid);
    layout->addWidget(playing, 1, 0);
    layout->addWidget(hovered, 1, 1);
    layout->addWidget(silent, 1, 2);
    // Playback is started through the service, not by a click, and the card has to show the pause
    // symbol all the same.
    p.service.toggle(kBeat);
    hover(*hovered, true);
    // A missing file has size 0, so this fails if the screenshot wasn't written. The picture's
    // content isn't compared with anything.
    EXPECT_GT(QFileInfo(test::saveScreenshot(grid, QStringLiteral("library_card_grid"), QSize(820, grid.heightForWidth(820)))).size(), 0);
    EXPECT_EQ(previewSymbol(*playing), QStringLiteral("pause.fill"));
}

} // namespace
