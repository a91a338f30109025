/*
 * Checks that text in the interface can be read: badges, card titles and paths are painted and the
 * lines that came out are compared with the text given, while colours are judged by their contrast
 * ratio. The layout tests ask a widget or a static helper for its size, paint at that size, then
 * paint again with less or more room to see where cutting starts. The palette test paints nothing
 * and compares pairs of text and background colours. The last test compares two symbols pixel by
 * pixel. The fixture gives every test its own settings file, so saved preferences don't reach the
 * results.
 */
#include "support/PaintedText.h"

#include "platform/Settings.h"
#include "ui/design/AdaptiveGridLayout.h"
#include "ui/design/ApplicationLook.h"
#include "ui/design/DesignSystem.h"
#include "ui/design/ElidedLabel.h"
#include "ui/design/InterfaceTheme.h"
#include "ui/design/MetricCard.h"
#include "ui/design/StatusBadge.h"
#include "ui/design/StudioCard.h"
#include "ui/design/Symbols.h"
#include "ui/design/TextFit.h"

#include <QApplication>
#include <QHelpEvent>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>
#include <QToolTip>

#include <gtest/gtest.h>

using namespace zd;
using namespace zd::ui;

namespace {

class LegibilityTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so no test goes on without a
        // directory for its settings.
        ASSERT_TRUE(home.isValid());
        Settings::resetShared(home.filePath(QStringLiteral("Settings.json")));
    }

    // A new fixture object is built for each test, so each gets a fresh directory, removed again
    // when the fixture is destroyed.
    QTemporaryDir home;
};

// Statuses as the screens show them, raw: lead statuses, beat, kit and sale statuses, proof states.
const QStringList statusTexts = {
    QStringLiteral("Deposit"),   QStringLiteral("Follow up"),  QStringLiteral("Not Interesting"), QStringLiteral("Call back"),
    QStringLiteral("VIP"),       QStringLiteral("Черновик"),   QStringLiteral("В работе"),        QStringLiteral("Продан"),
    QStringLiteral("approved"),  QStringLiteral("pending"),    QStringLiteral("rejected"),        QStringLiteral("Оплачено"),
    QStringLiteral("Lead 87"),   QStringLiteral("Wrong Info"), QStringLiteral("High potential"),  QStringLiteral("Low Potential"),
};

} // namespace

TEST_F(LegibilityTest, StatusBadgesShowTheirWholeTextAndCutOnlyWhenNarrowed)
{
    const QColor accent = InterfaceTheme::color(InterfaceTheme::defaultName);
    for (const QString& text : statusTexts) {
        SCOPED_TRACE(text.toStdString());
        // The widget, at the size it asks for.
        StatusBadge badge(text, accent);
        badge.resize(badge.sizeHint());
        // Exactly one line equal to the input is expected, so a wrapped badge fails as well as a
        // shortened one.
        EXPECT_EQ(test::paintedLines(badge), QStringList { text });
        // A list delegate's badge, in the rect sizeFor() gives.
        const QSize size = StatusBadge::sizeFor(text);
        EXPECT_EQ(test::paintedLines(size, [&](QPainter& painter) { StatusBadge::paint(painter, QRect(QPoint(), size), text, accent); }),
                  QStringList { text });
    }
    // A column too narrow for the badge cuts its text, with the ellipsis.
    const QString text = QStringLiteral("Not Interesting");
    // Only the width is halved; the height stays what sizeFor() gave, so any loss of text comes
    // from the missing width.
    const QSize narrow(StatusBadge::sizeFor(text).width() / 2, StatusBadge::sizeFor(text).height());
    const QStringList cut = test::paintedLines(narrow, [&](QPainter& painter) { StatusBadge::paint(painter, QRect(QPoint(), narrow), text, accent); });
    // Fatal on purpose: cut.first() below must not be called on an empty list.
    ASSERT_EQ(cut.size(), 1);
    EXPECT_TRUE(cut.first().endsWith(QStringLiteral("…"))) << cut.first().toStdString();
}

TEST_F(LegibilityTest, EveryTextOfEveryPaletteReadsAtLeastFourAndAHalfToOne)
{
    struct Pair {
        const char* what;
        QColor text;
        QColor background;
    };
    const QColor white(Qt::white);
    QStringList palettes = InterfaceTheme::paletteNames();
    // A name that belongs to no palette goes through the same checks, so whatever accent color()
    // answers for it has to be legible too.
    palettes << QStringLiteral("unknown palette");
    for (const QString& name : palettes) {
        const QColor accent = InterfaceTheme::color(name);
        // Contrast is measured between two plain colours, so the translucent tint is first laid
        // over white to get the colour that is really seen behind the text.
        const QColor selectedRow = DS::over(DS::withOpacity(accent, 0.16), white);
        const QColor avatar = DS::over(DS::withOpacity(accent, 0.13), white);
        const QPalette look = lightPalette(accent);
        std::vector<Pair> pairs = {
            { "selected tab, list selection", DS::onAccent(accent), accent },
            { "highlighted text", look.color(QPalette::HighlightedText), look.color(QPalette::Highlight) },
            { "link", look.color(QPalette::Link), look.color(QPalette::Base) },
            { "text", look.color(QPalette::Text), look.color(QPalette::Base) },
            { "window text", look.color(QPalette::WindowText), look.color(QPalette::Window) },
            { "button text", look.color(QPalette::ButtonText), look.color(QPalette::Button) },
            { "placeholder", look.color(QPalette::PlaceholderText), look.color(QPalette::Base) },
            { "avatar initials", DS::readable(accent, avatar), avatar },
            { "ink on a selected row", DS::ink(), selectedRow },
            { "secondary on a selected row", DS::secondaryText(), selectedRow },
            { "primary button", Qt::white, DS::ink() },
        };
        // Badges and accent and secondary texts lie on every surface (library cards are lavender,
        // a selected row is tinted); status lines on the screens' own backgrounds.
        for (const QColor& surface : { white, DS::canvas(), DS::detailBackground(), DS::lavender(), selectedRow }) {
            // A badge's text lies on the badge's own fill, not on the surface, so both colours are
            // derived from the same accent and surface and compared with each other.
            pairs.push_back({ "badge", StatusBadge::textColor(accent, surface), StatusBadge::fillColor(accent, surface) });
            pairs.push_back({ "accent text", DS::readable(accent, surface), surface });
            pairs.push_back({ "secondary text", DS::secondaryText(), surface });
        }
        for (const QColor& surface : { white, DS::canvas(), DS::detailBackground() })
            pairs.push_back({ "warning text", DS::warningText(), surface });
        for (const Pair& pair : pairs) {
            SCOPED_TRACE(name.toStdString() + ": " + pair.what + " " + pair.text.name().toStdString() + " on "
                         + pair.background.name().toStdString());
            // Not fatal, so one run reports every failing pair, named by the trace above. A ratio
            // exactly at the minimum passes.
            EXPECT_GE(DS::contrast(pair.text, pair.background), DS::minimumTextContrast);
        }
    }
    // The measure itself: black on white is 21:1, a colour on itself 1:1, and a text colour that
    // already reads stays as it is.
    EXPECT_NEAR(DS::contrast(Qt::black, Qt::white), 21.0, 0.01);
    // Mid grey 0x77 has a relative luminance of about 0.184, and 1.05 / (0.184 + 0.05) is about
    // 4.48, just short of 4.5. It shows that the measure tells near misses from passes.
    EXPECT_NEAR(DS::contrast(QColor(0x77, 0x77, 0x77), Qt::white), 4.48, 0.01);
    EXPECT_EQ(DS::readable(DS::ink(), Qt::white), DS::ink());
    EXPECT_EQ(DS::readable(InterfaceTheme::color(QStringLiteral("Лёд")), Qt::white), InterfaceTheme::color(QStringLiteral("Лёд")));
}

TEST_F(LegibilityTest, AMetricTitleBreaksOverLinesInANarrowCardInsteadOfBeingCut)
{
    // Three figure cards as the sales screen lays them out: at least 190 wide, as many as fit.
    QWidget host;
    auto* grid = new AdaptiveGridLayout(190, 14, 14, &host);
    std::vector<MetricCard*> cards;
    for (const char* title : { "Общий доход", "Количество продаж", "Средний чек" }) {
        cards.push_back(new MetricCard(QString::fromUtf8(title), QStringLiteral("1 234,50 €"), QString(), QStringLiteral("cart")));
        grid->addWidget(new StudioCard(cards.back(), &host));
    }
    host.show();
    // Steps of 15 from 190 end at 1390, since 1405 is past the bound, which makes 81 widths.
    for (int width = 190; width <= 1400; width += 15) {
        SCOPED_TRACE(width);
        // The height is asked for anew at each width, because a title that breaks over more lines
        // needs a taller card.
        host.resize(width, grid->heightForWidth(width));
        // Layout work posted by the resize has to be done before the labels are measured and
        // painted.
        QCoreApplication::processEvents();
        for (MetricCard* card : cards) {
            QLabel* title = card->titleLabel();
            SCOPED_TRACE(title->text().toStdString());
            EXPECT_TRUE(test::showsAllOf(*title)) << title->width() << " wide, " << title->height() << " high";
            // Joining the lines with a space restores the title only if it was broken between
            // words: "Количество" and "продаж" give the text back, while a break inside a word
            // would add a space and fail.
            EXPECT_EQ(test::paintedLines(*title).join(u' '), title->text());
        }
    }
}

TEST_F(LegibilityTest, AnElidedLabelKeepsBothEndsOfALongPathAndShowsAllOfItAsItsTip)
{
    const QString path = QStringLiteral("/home/producer/Documents/Музыка/Проекты 2024/Сведение/Финальные версии/VELMORA CRM Library");
    ElidedLabel label(path, Qt::ElideMiddle);
    label.resize(320, label.sizeHint().height());
    label.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&label));
    const QStringList shown = test::paintedLines(label);
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown.first().startsWith(QStringLiteral("/home/"))) << shown.first().toStdString();
    EXPECT_TRUE(shown.first().endsWith(QStringLiteral("VELMORA CRM Library"))) << shown.first().toStdString();
    EXPECT_TRUE(shown.first().contains(QStringLiteral("…")));
    // Shortening affects only what is painted; text() still returns the whole path.
    EXPECT_EQ(label.text(), path);

    // The help event is sent by hand, so the tip doesn't depend on a real pointer resting over the
    // label, and its text can be read right after sendEvent() returns.
    QHelpEvent tip(QEvent::ToolTip, QPoint(10, 10), label.mapToGlobal(QPoint(10, 10)));
    QApplication::sendEvent(&label, &tip);
    EXPECT_EQ(QToolTip::text(), path);
    QToolTip::hideText();

    // Room enough: the whole path, and no tip.
    label.resize(TextFit::width(path, label.font()) + 10, label.height());
    EXPECT_EQ(test::paintedLines(label), QStringList { path });
    // The same event is used again; its position (10, 10) still lies inside the widened label.
    QApplication::sendEvent(&label, &tip);
    // Polled, because a tip may take a moment to disappear after it is told to hide.
    QTRY_VERIFY(!QToolTip::isVisible());
}

TEST_F(LegibilityTest, PlayingAndIdleSymbolsLookDifferentAndBothAreDrawn)
{
    useIconTheme();
    const QImage waveform = Symbols::pixmap(QStringLiteral("waveform"), 32, Qt::black).toImage();
    const QImage note = Symbols::pixmap(QStringLiteral("music.note"), 32, Qt::black).toImage();
    // Counts the pixels that are more than half opaque, so faint edges from smoothing don't count
    // as ink. Each comparison adds 0 or 1.
    const auto inked = [](const QImage& image) {
        int count = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                count += image.pixelColor(x, y).alpha() > 128;
        return count;
    };
    // An empty pixmap would count 0; 40 is about 4% of a 32 by 32 image.
    EXPECT_GT(inked(waveform), 40);
    EXPECT_GT(inked(note), 40);
    // Counts positions inked in one symbol but not in the other. Comparing totals would not do:
    // two shapes of 100 pixels each that never overlap have equal totals, yet differ in 200
    // places.
    int differing = 0;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
            differing += (waveform.pixelColor(x, y).alpha() > 128) != (note.pixelColor(x, y).alpha() > 128);
    EXPECT_GT(differing, 60) << "the two symbols are told apart at a glance";
}
