/*
 * Checks the look of the interface: the accent palette and its stored setting, the application
 * style, money texts, symbols and the small widgets built on them. Widget tests mostly read sizes
 * and state, or draw the widget into a transparent image and probe single pixels. The fixture
 * points the shared Settings at a fresh file and fixes the motion setting before each test. The
 * application style, the shared theme and the default locale belong to the whole process, so tests
 * that depend on them set them first, and some put them back.
 */
#include "platform/Settings.h"
#include "ui/design/ApplicationLook.h"
#include "ui/design/DesignSystem.h"
#include "ui/design/EmptyState.h"
#include "ui/design/InterfaceTheme.h"
#include "ui/design/MetricCard.h"
#include "ui/design/Motion.h"
#include "ui/design/PrimaryButtonStyle.h"
#include "ui/design/ShrinkingLabel.h"
#include "ui/design/StatusBadge.h"
#include "ui/design/StudioCard.h"
#include "ui/design/SymbolTile.h"
#include "ui/design/Symbols.h"
#include "ui/design/TextFit.h"

#include <QApplication>
#include <QAbstractItemView>
#include <QComboBox>
#include <QScreen>
#include <QScrollBar>
#include <QStringListModel>
#include <QStyleFactory>
#include <QStyleOptionComboBox>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace zd;
using namespace zd::ui;

namespace {

// Every test gets its own settings file, so the palette starts absent.
class DesignTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        Settings::resetShared(home.filePath(QStringLiteral("Settings.json")));
        // Fixes the answer to "animate", so the desktop's own setting cannot change what the
        // animation tests see.
        Motion::setReduceMotionOverride(false);
    }
    // An empty optional removes the override, so it does not reach tests of other fixtures in the
    // same process.
    void TearDown() override { Motion::setReduceMotionOverride(std::nullopt); }

    QTemporaryDir home;
};

// Compares channel by channel and ignores alpha, which callers check themselves where it matters.
// With the default tolerance 200 matches 198 but not 197.
bool sameColour(const QColor& a, const QColor& b, int tolerance = 2)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
        && std::abs(a.blue() - b.blue()) <= tolerance;
}

QImage render(QWidget& widget)
{
    // Polishing lets the style set fonts and margins first; a size hint taken earlier could be for
    // another font.
    widget.ensurePolished();
    // Qt sets this attribute on an explicit resize, so a size chosen by the test or by a layout is
    // kept and other widgets get their size hint.
    if (!widget.testAttribute(Qt::WA_Resized))
        widget.resize(widget.sizeHint());
    // Without the window background, so that what the widget leaves unpainted stays transparent.
    QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

} // namespace

TEST_F(DesignTest, PaletteNameFromTheSettingPicksTheAccent)
{
    struct Case {
        const char* what;
        SettingValue stored;
        QString expectedName;
        QColor expected;
    };
    const QColor ice = QColor::fromRgbF(0.08f, 0.36f, 0.72f);
    const QColor blue = QColor::fromRgbF(0.28f, 0.39f, 1.0f);
    // Two fallbacks are told apart here: a missing or non-text value gives the default name and
    // its colour, while an unknown text keeps its name but gets blue. Names match by exact letter
    // case, so "лайм" counts as unknown.
    const Case cases[] = {
        {"absent", std::monostate{}, QStringLiteral("Лёд"), ice},
        {"not a text", SettingValue(qint64(3)), QStringLiteral("Лёд"), ice},
        {"Синий", QStringLiteral("Синий"), QStringLiteral("Синий"), blue},
        {"unknown", QStringLiteral("Foo"), QStringLiteral("Foo"), blue},
        {"other letter case", QStringLiteral("лайм"), QStringLiteral("лайм"), blue},
        {"Лайм", QStringLiteral("Лайм"), QStringLiteral("Лайм"), QColor::fromRgbF(0.82f, 0.95f, 0.25f)},
        {"Розовый", QStringLiteral("Розовый"), QStringLiteral("Розовый"), QColor::fromRgbF(1.0f, 0.35f, 0.59f)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case has a file of its own, so a value stored by one case cannot be read by the
        // next.
        Settings settings(home.filePath(QStringLiteral("palette-%1.json").arg(QString::fromLatin1(c.what))));
        settings.setValue(QStringLiteral("interface.palette"), c.stored);
        InterfaceTheme theme(&settings);
        EXPECT_EQ(theme.name(), c.expectedName);
        EXPECT_EQ(theme.accent(), c.expected);
        // Reading never rewrites what another version stored.
        EXPECT_EQ(settings.value(QStringLiteral("interface.palette")), c.stored);
    }
}

TEST_F(DesignTest, PaletteNamesKeepThePickerOrder)
{
    EXPECT_EQ(InterfaceTheme::paletteNames(),
              (QStringList{QStringLiteral("Лёд"), QStringLiteral("Лайм"), QStringLiteral("Синий"), QStringLiteral("Зелёный"),
                           QStringLiteral("Оранжевый"), QStringLiteral("Фиолетовый"), QStringLiteral("Розовый")}));
    // These three colours are the ones the table in the previous test leaves out, so together the
    // two tests cover all seven palettes.
    EXPECT_EQ(InterfaceTheme::color(QStringLiteral("Зелёный")), QColor::fromRgbF(0.19f, 0.78f, 0.45f));
    EXPECT_EQ(InterfaceTheme::color(QStringLiteral("Оранжевый")), QColor::fromRgbF(1.0f, 0.48f, 0.18f));
    EXPECT_EQ(InterfaceTheme::color(QStringLiteral("Фиолетовый")), QColor::fromRgbF(0.65f, 0.4f, 1.0f));
}

TEST_F(DesignTest, SettingANameStoresItEveryTimeAndNotifiesOnlyOnChange)
{
    Settings settings(home.filePath(QStringLiteral("write.json")));
    InterfaceTheme theme(&settings);
    QSignalSpy notified(&theme, &InterfaceTheme::nameChanged);

    theme.setName(QStringLiteral("Лайм"));
    EXPECT_EQ(notified.count(), 1);
    EXPECT_EQ(settings.value(QStringLiteral("interface.palette")), SettingValue(QStringLiteral("Лайм")));

    // Something else changed the stored value; setting the same name writes it back, silently.
    settings.setValue(QStringLiteral("interface.palette"), QStringLiteral("Розовый"));
    theme.setName(QStringLiteral("Лайм"));
    // The theme already held this name, so nothing changed for its listeners and the count stays
    // at 1, although the setting was written again.
    EXPECT_EQ(notified.count(), 1);
    EXPECT_EQ(settings.value(QStringLiteral("interface.palette")), SettingValue(QStringLiteral("Лайм")));

    // It survives a restart.
    Settings reread(home.filePath(QStringLiteral("write.json")));
    // Read through a second Settings object while the first still exists, so the value must be in
    // the file without waiting for the first one's destructor.
    EXPECT_EQ(InterfaceTheme(&reread).name(), QStringLiteral("Лайм"));
}

// A picker of a screen's worth of entries opens Fusion's menu of all of them; one of more drops a
// list of a few that scrolls, and Qt no longer measures every entry to open it.
TEST_F(DesignTest, APickerOfMoreEntriesThanAScreenShowsDropsAListThatScrolls)
{
    applyApplicationLook(*qApp);
    // The limit is tested from both sides: exactly `menuEntries` still opens as a menu, one more
    // drops a list.
    for (const int entries : { 3, menuEntries, menuEntries + 1, 100000 }) {
        SCOPED_TRACE(entries);
        QStringList texts;
        for (int i = 0; i < entries; ++i)
            texts << QStringLiteral("Контакт %1").arg(i);
        QStringListModel model(texts);
        QComboBox picker;
        picker.setModel(&model);
        picker.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&picker));
        QStyleOptionComboBox option;
        option.initFrom(&picker);
        const bool menu = entries <= menuEntries;
        // A style answering non-zero to this hint makes QComboBox open its popup as a menu laid
        // over the box; zero gives the ordinary drop-down list.
        EXPECT_EQ(picker.style()->styleHint(QStyle::SH_ComboBox_Popup, &option, &picker) != 0, menu);

        picker.showPopup();
        QAbstractItemView* list = picker.view();
        // The viewport has its final height only once the popup is on screen, so measuring rows
        // has to wait for it.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(list->window()));
        const int rowHeight = list->sizeHintForRow(0);
        const int rowsShown = list->viewport()->height() / rowHeight;
        // A menu must show all entries or nearly fill the screen, with two rows allowed for what
        // surrounds them: with 20 pixel rows on 600 available pixels, 600 / 20 - 2 = 28 rows are
        // enough. A list must stay within the combo box's own limit.
        if (menu)
            EXPECT_GE(rowsShown, std::min(entries, list->screen()->availableGeometry().height() / rowHeight - 2));
        else
            EXPECT_LE(rowsShown, picker.maxVisibleItems());
        picker.hidePopup();
    }

    // A picker marked as a long list before it was filled (the task editor's contacts, sorted
    // while the sheet shows), its list made before the mark, as a menu's: a list with a scroll
    // bar once it holds many.
    QStringListModel model;
    QComboBox picker;
    picker.setModel(&model);
    // Called for its side effect: QComboBox creates its popup list on the first call, so the mark
    // below meets a list that already exists.
    picker.view();
    dropAList(picker);
    picker.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&picker));
    QStringList texts;
    for (int i = 0; i < 1000; ++i)
        texts << QStringLiteral("Контакт %1").arg(i);
    // Filled only after the picker is shown. It was empty when marked, so the number of entries
    // could not have told that a list was wanted.
    model.setStringList(texts);
    picker.showPopup();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(picker.view()->window()));
    EXPECT_LE(picker.view()->viewport()->height() / picker.view()->sizeHintForRow(0), picker.maxVisibleItems());
    EXPECT_TRUE(picker.view()->verticalScrollBar()->isVisible());
    picker.hidePopup();
}

// The look hands out Fusion's standard symbols unread (they are read when first drawn); drawn,
// they are Fusion's own in either direction, and one whose look was replaced meanwhile is the new
// look's. (An icon read from files tells the sizes its files really have once it was drawn.)
TEST_F(DesignTest, StandardSymbolsAreFusionsOwnWhenDrawn)
{
    applyApplicationLook(*qApp);
    // A separate Fusion instance serves as the reference, independent of the style installed on
    // the application.
    const std::unique_ptr<QStyle> fusion(QStyleFactory::create(QStringLiteral("Fusion")));
    const auto sameIcon = [](const QIcon& ours, const QIcon& theirs) {
        EXPECT_EQ(ours.isNull(), theirs.isNull());
        EXPECT_EQ(ours.availableSizes(), theirs.availableSizes());
        for (const int side : { 16, 24, 48 }) {
            SCOPED_TRACE(side);
            EXPECT_EQ(ours.actualSize(QSize(side, side)), theirs.actualSize(QSize(side, side)));
            EXPECT_EQ(ours.pixmap(side).toImage(), theirs.pixmap(side).toImage());
            // The disabled form is compared as well, since an icon may produce it in another way
            // than the normal one.
            EXPECT_EQ(ours.pixmap(side, QIcon::Disabled).toImage(), theirs.pixmap(side, QIcon::Disabled).toImage());
            QImage painted(side, side, QImage::Format_ARGB32_Premultiplied);
            QImage expected = painted;
            // Both images start with undefined pixels and the symbols do not cover everything, so
            // without clearing both the comparison could fail on leftovers.
            painted.fill(Qt::transparent);
            expected.fill(Qt::transparent);
            QPainter ourPainter(&painted);
            ours.paint(&ourPainter, painted.rect());
            // The painter is ended before the image is compared, so that all drawing is finished
            // and the image is no longer in use as a paint device.
            ourPainter.end();
            QPainter theirPainter(&expected);
            theirs.paint(&theirPainter, expected.rect());
            theirPainter.end();
            EXPECT_EQ(painted, expected);
        }
    };
    const QStyle::StandardPixmap symbols[] = { QStyle::SP_ToolBarHorizontalExtensionButton, QStyle::SP_ArrowBack,
                                               QStyle::SP_MessageBoxWarning, QStyle::SP_DialogOkButton,
                                               QStyle::SP_LineEditClearButton, QStyle::SP_TitleBarCloseButton };
    for (const QStyle::StandardPixmap symbol : symbols) {
        // Some symbols, such as the back arrow, depend on the layout direction, which the style
        // learns from the option.
        for (const Qt::LayoutDirection direction : { Qt::LeftToRight, Qt::RightToLeft }) {
            SCOPED_TRACE(testing::Message() << "symbol " << symbol << ", direction " << direction);
            QStyleOption option;
            option.direction = direction;
            const QIcon ours = QApplication::style()->standardIcon(symbol, &option);
            // QIcon copies share their data, and widgets usually hold copies, so the comparison
            // goes through one.
            const QIcon copy = ours;
            sameIcon(copy, fusion->standardIcon(symbol, &option));
        }
    }

    // Kept undrawn while the look is applied a second time; it must still be drawable after the
    // style it came from has been replaced.
    const QIcon unread = QApplication::style()->standardIcon(QStyle::SP_ToolBarHorizontalExtensionButton);
    applyApplicationLook(*qApp);
    sameIcon(unread, fusion->standardIcon(QStyle::SP_ToolBarHorizontalExtensionButton));
}

TEST_F(DesignTest, PaletteChangeRetintsOpenWindowsAtOnce)
{
    applyApplicationLook(*qApp);
    InterfaceTheme& theme = InterfaceTheme::shared();
    // Gives the shared theme a known start, since it may still hold a name set earlier in the
    // process; the change to "Лайм" below is then a real one.
    theme.setName(QStringLiteral("Лёд"));
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* tile = new SymbolTile(QStringLiteral("house.fill"));
    auto* child = new QLabel(QStringLiteral("Текст"));
    layout->addWidget(tile);
    layout->addWidget(child);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_EQ(child->palette().color(QPalette::Highlight), InterfaceTheme::color(QStringLiteral("Лёд")));

    theme.setName(QStringLiteral("Лайм"));
    const QColor lime = InterfaceTheme::color(QStringLiteral("Лайм"));
    // Delivered with the next pass of the event loop.
    EXPECT_TRUE(QTest::qWaitFor([&] { return window.palette().color(QPalette::Highlight) == lime; }, 1000));
    // The label was never given a palette, so this shows that the new highlight reaches children
    // by inheritance and not just the window.
    EXPECT_EQ(child->palette().color(QPalette::Highlight), lime);
    // The tile draws its symbol in the new accent.
    const QImage image = render(*tile);
    bool limeSymbol = false;
    // Looks for one fully opaque pixel near the accent. Smoothed edges are partly transparent and
    // are passed over, and the search stops at the first match.
    for (int y = 0; y < image.height() && !limeSymbol; ++y)
        for (int x = 0; x < image.width() && !limeSymbol; ++x)
            limeSymbol = image.pixelColor(x, y).alpha() == 255 && sameColour(image.pixelColor(x, y), lime, 6);
    EXPECT_TRUE(limeSymbol);
    theme.setName(QStringLiteral("Лёд"));
}

TEST_F(DesignTest, MoneyIsEurosInTheGivenLocaleNotTheWindowLocale)
{
    const Decimal amount = *decimalFromText(QStringLiteral("1234.5"));
    struct Case {
        const char* locale;
        QString expected;
    };
    const Case cases[] = {
        {"en_US", QStringLiteral("€1,234.50")},
        {"de_DE", QStringLiteral("1.234,50\u00a0€")},
        {"ru_RU", QStringLiteral("1\u00a0234,50\u00a0€")},
        {"en_GB", QStringLiteral("€1,234.50")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.locale);
        EXPECT_EQ(money(amount, QLocale(QString::fromLatin1(c.locale))), c.expected);
    }
    // The window's locale does not decide: only the system's does.
    const QLocale previous;
    QLocale::setDefault(QLocale(QStringLiteral("de_DE")));
    // The system locale differs between machines, so no fixed text can be expected; the test asks
    // only that two different default locales give the same result.
    const QString withGerman = money(amount);
    QLocale::setDefault(QLocale(QStringLiteral("en_US")));
    EXPECT_EQ(money(amount), withGerman);
    // The default locale is process-wide. A failed EXPECT does not leave the test, so this line is
    // reached in either case.
    QLocale::setDefault(previous);
}

TEST_F(DesignTest, PrimaryButtonIsAPaddedInkCapsule)
{
    QPushButton button(QStringLiteral("Сохранить"));
    PrimaryButtonStyle::apply(&button);
    const QFontMetrics metrics(DS::font(13, QFont::DemiBold));
    // The padding adds 40 to the text's width and 24 to its height, whatever font the machine
    // provides, because the expected size is measured with the same font.
    EXPECT_EQ(button.sizeHint(), QSize(metrics.horizontalAdvance(button.text()) + 40, metrics.height() + 24));

    const QImage image = render(button);
    const QPoint middle(image.width() / 2, image.height() / 2);
    // Column 12 lies in the padding left of the text, so the fill is read without touching a
    // letter.
    EXPECT_TRUE(sameColour(image.pixelColor(12, middle.y()), DS::ink()));
    EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0) << "the corners are outside the capsule";
    bool whiteText = false;
    // Scans the middle row between the paddings for one light pixel; on the dark fill only the
    // text can supply it.
    for (int x = 20; x < image.width() - 20 && !whiteText; ++x)
        whiteText = image.pixelColor(x, middle.y()).lightness() > 200;
    EXPECT_TRUE(whiteText);
}

TEST_F(DesignTest, PressedPrimaryButtonShrinksUnlessMotionIsReduced)
{
    for (const bool reduce : {false, true}) {
        SCOPED_TRACE(reduce ? "reduce motion" : "animated");
        Motion::setReduceMotionOverride(reduce);
        QPushButton button(QStringLiteral("Добавить"));
        PrimaryButtonStyle::apply(&button);
        button.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&button));
        EXPECT_DOUBLE_EQ(PrimaryButtonStyle::pressScale(&button), 1.0);

        QTest::mousePress(&button, Qt::LeftButton);
        if (reduce) {
            QTest::qWait(50);
            EXPECT_DOUBLE_EQ(PrimaryButtonStyle::pressScale(&button), 1.0);
        } else {
            // Midway the spring is between the two scales, then it settles at 0.96.
            QTest::qWait(60);
            const double midway = PrimaryButtonStyle::pressScale(&button);
            EXPECT_LT(midway, 1.0);
            // Compared exactly, so the spring has to end on 0.96 itself and not merely come close
            // to it.
            EXPECT_TRUE(QTest::qWaitFor([&] { return PrimaryButtonStyle::pressScale(&button) == 0.96; }, 1000));
        }
        QTest::mouseRelease(&button, Qt::LeftButton);
        // Under reduced motion the scale never left 1.0, so this succeeds at once; otherwise it
        // waits for the spring to return.
        EXPECT_TRUE(QTest::qWaitFor([&] { return PrimaryButtonStyle::pressScale(&button) == 1.0; }, 1000));
    }
}

TEST_F(DesignTest, StudioCardIsAWhiteRoundedCardPadded22)
{
    auto* content = new QLabel(QStringLiteral("Содержимое"));
    StudioCard card(content);
    card.resize(300, 120);
    const QImage image = render(card);
    // Read after rendering, which makes Qt carry out the pending layout; before that the content
    // would not yet have its place.
    EXPECT_EQ(content->geometry().topLeft(), QPoint(22, 22));
    EXPECT_EQ(content->width(), 300 - 44) << "the content is stretched to the full width";
    EXPECT_EQ(image.pixelColor(1, 1).alpha(), 0) << "rounded corner";
    // Ten pixels down is inside the padding of 22, so this is the card's own fill and not the
    // content.
    EXPECT_EQ(image.pixelColor(150, 10), QColor(Qt::white));
    // The border: ink at opacity 0.2 on white, inside the edge.
    const QColor border = image.pixelColor(150, 0);
    // A range, because the result depends on the ink colour: black at 0.2 over white would give
    // 255 * 0.8 = 204, while a missing border would read 255.
    EXPECT_LT(border.lightness(), 240);
    EXPECT_GT(border.lightness(), 150);
}

TEST_F(DesignTest, MetricCardShowsTheNoteOnlyWhenThereIsOne)
{
    MetricCard withNote(QStringLiteral("Выручка"), QStringLiteral("1 200 €"), QStringLiteral("за месяц"),
                        QStringLiteral("eurosign.circle"));
    MetricCard withoutNote(QStringLiteral("Задачи"), QStringLiteral("7"), QString(), QStringLiteral("checkmark.circle"));
    // A child counts as visible only when its window is shown, so both cards must be shown before
    // their notes are compared.
    withNote.show();
    withoutNote.show();
    EXPECT_TRUE(withNote.noteLabel()->isVisible());
    EXPECT_FALSE(withoutNote.noteLabel()->isVisible());
    // A hidden label takes no room in a layout, so the card without a note has to ask for less
    // height.
    EXPECT_LT(withoutNote.sizeHint().height(), withNote.sizeHint().height());
    EXPECT_EQ(withNote.title(), QStringLiteral("Выручка"));
    EXPECT_EQ(withNote.iconTile()->property("symbolName").toString(), QStringLiteral("eurosign.circle"));
    EXPECT_EQ(withNote.iconTile()->sizeHint(), QSize(36, 36)) << "a 16 symbol padded 10";
    EXPECT_EQ(withNote.valueLabel()->font().pixelSize(), 30);
    EXPECT_EQ(withNote.titleLabel()->font().pixelSize(), 12);

    withoutNote.setNote(QStringLiteral("сегодня"));
    EXPECT_TRUE(withoutNote.noteLabel()->isVisible());
}

TEST_F(DesignTest, MetricValueShrinksToSixTenthsBeforeItIsCut)
{
    const QString longValue = QStringLiteral("1 234 567 890,00 €");
    ShrinkingLabel label(longValue, DS::font(30, QFont::DemiBold), 0.6);
    const int fullWidth = QFontMetrics(label.font()).horizontalAdvance(longValue);

    label.resize(fullWidth + 10, 40);
    EXPECT_EQ(label.fittedPixelSize(), 30);
    // Three quarters of the width calls for about 22 pixels, between the full 30 and the floor of
    // 30 * 0.6 = 18.
    label.resize(fullWidth * 3 / 4, 40);
    EXPECT_LT(label.fittedPixelSize(), 30);
    EXPECT_GE(label.fittedPixelSize(), 18);
    label.resize(fullWidth / 4, 40);
    // A quarter of the width would need 7 or 8 pixels, so the size stops at the floor; the text
    // itself must stay whole, as the last check shows.
    EXPECT_EQ(label.fittedPixelSize(), 18);
    EXPECT_EQ(label.text(), longValue);
}

TEST_F(DesignTest, StatusBadgeIsTheColourOnItsPaleCapsule)
{
    const QColor green = InterfaceTheme::color(QStringLiteral("Зелёный"));
    StatusBadge badge(QStringLiteral("Продан"), green);
    const QFontMetrics metrics(badge.font());
    EXPECT_EQ(badge.sizeHint().width(), TextFit::width(badge.text(), badge.font()) + 18) << "the whole text, measured exactly";
    EXPECT_GE(badge.sizeHint().height(), metrics.height() + 8);
    const QImage image = render(badge);
    EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0) << "capsule corners are clipped";
    const QColor pale = image.pixelColor(5, image.height() / 2);
    EXPECT_NEAR(pale.alphaF(), 0.15, 0.02);
    // The tolerance is wide because the image stores premultiplied colour: at alpha 0.15, about 38
    // of 255, one stored step is worth nearly 7 in the colour read back.
    EXPECT_TRUE(sameColour(pale, green, 8));
}

TEST_F(DesignTest, EmptyStateOffersAddOnlyWithAnAction)
{
    EmptyState plain(QStringLiteral("music.note.list"), QStringLiteral("Нет битов"), QStringLiteral("Импортируйте первый бит"));
    EXPECT_EQ(plain.actionButton(), nullptr);
    EXPECT_TRUE(plain.findChildren<QPushButton*>().isEmpty());
    EXPECT_EQ(plain.title(), QStringLiteral("Нет битов"));
    EXPECT_EQ(plain.message(), QStringLiteral("Импортируйте первый бит"));
    EXPECT_EQ(plain.icon(), QStringLiteral("music.note.list"));

    int added = 0;
    EmptyState withAction(QStringLiteral("folder"), QStringLiteral("Нет проектов"), QStringLiteral("<b>html</b> stays text"),
                          [&] { ++added; });
    ASSERT_NE(withAction.actionButton(), nullptr);
    EXPECT_EQ(withAction.actionButton()->text(), QStringLiteral("Добавить"));
    // The same object, not just an equal style: primary buttons share one style instance.
    EXPECT_EQ(withAction.actionButton()->style(), &PrimaryButtonStyle::shared());
    withAction.show();
    QTest::mouseClick(withAction.actionButton(), Qt::LeftButton);
    EXPECT_EQ(added, 1);
    // A QLabel left to detect the format itself would take the tags in this message for markup and
    // hide them.
    EXPECT_EQ(withAction.findChild<QLabel*>(QStringLiteral("emptyStateMessage"))->textFormat(), Qt::PlainText);
}

TEST_F(DesignTest, SymbolsFallBackToTheirShorterFormsAndTint)
{
    applyApplicationLook(*qApp);
    EXPECT_EQ(Symbols::themeName(QStringLiteral("house.fill")), QStringLiteral("go-home-symbolic"));
    EXPECT_EQ(Symbols::themeName(QStringLiteral("person.crop.circle.badge.xmark")), QStringLiteral("avatar-default-symbolic"));
    // An unknown symbol gives an empty name rather than some substitute, so a caller can tell that
    // there is none.
    EXPECT_TRUE(Symbols::themeName(QStringLiteral("no.such.symbol")).isEmpty());

    const QColor red(200, 0, 0);
    const QImage drawn = Symbols::pixmap(QStringLiteral("folder"), 32, red).toImage();
    // Counts the nearly opaque pixels whose tint is checked. Without the count an empty pixmap
    // would pass, since the loop would then check nothing.
    int inked = 0;
    for (int y = 0; y < drawn.height(); ++y)
        for (int x = 0; x < drawn.width(); ++x)
            if (drawn.pixelColor(x, y).alpha() > 200) {
                ++inked;
                EXPECT_TRUE(sameColour(drawn.pixelColor(x, y), red, 3));
            }
    EXPECT_GT(inked, 20) << "the theme icon was found and drawn";

    SymbolImage image(QStringLiteral("gearshape"));
    EXPECT_EQ(image.property("symbolName").toString(), QStringLiteral("gearshape"));
}
