/*
 * Checks on full main windows that text the user must read is painted whole, first the revenue
 * figure and then the library folder's note. A test probe puts a user into the account together
 * with the fixture's own store, so sales saved through the fixture's context are in the store the
 * window works with. Each test opens the main window at a section, lets the event loop settle the
 * layout, and measures the painted or visible part of one widget.
 */
#include "settings_screen_support.h"

#include "support/OnScreen.h"
#include "support/PaintedText.h"
#include "support/Screenshot.h"

#include "ui/design/MetricCard.h"
#include "ui/features/Settings/AnalyticsView.h"
#include "ui/features/Settings/LibraryFilesView.h"

#include <QLabel>

using namespace zd;
using namespace zd::test;
using ui::AppSection;

namespace {

class SettingsOnScreen : public StoreScreenTest {
protected:
    SettingsOnScreen()
    {
        CloudUser user;
        user.id = QStringLiteral("u-1");
        user.email = QStringLiteral("producer@example.com");
        user.name = QStringLiteral("Продюсер");
        user.role = QStringLiteral("user");
        CloudAccountTestProbe::setUser(account, user);
        CloudAccountTestProbe::setContainer(account, container);
    }

    // Declared in the derived class, so it is built after the base's container and destroyed
    // before it.
    CloudAccount account { CloudAccount::Environment {} };
};

} // namespace

// The revenue is a figure: at the window's least size and at 1280 by 800 all of its digits show.
TEST_F(SettingsOnScreen, TheRevenueFigureShowsAllItsDigits)
{
    for (int i = 0; i < 2; ++i) {
        auto sale = Sale::create(QStringLiteral("Клиент"), QStringLiteral("Ночной город"), QStringLiteral("WAV"),
                                 Decimal(720), Decimal(0), Decimal(0));
        sale->setStatusRaw(QStringLiteral("Оплачено"));
        context().insert(sale);
    }
    context().save();
    for (const WindowSize& window : mainWindowSizes()) {
        SCOPED_TRACE(window.name.toStdString());
        auto root = shownMainWindow(account, AppSection::analytics, window.size);
        auto* view = qobject_cast<ui::AnalyticsView*>(root->currentScreen());
        ASSERT_NE(view, nullptr);
        QCoreApplication::processEvents();
        ui::MetricCard* card = view->revenueCard();
        const QStringList painted = paintedLines(*card->findChild<QLabel*>(QStringLiteral("metricValue")));
        // Lines are joined with a bar, so a figure that wraps fails as surely as one that is cut:
        // 14 over 40 would read as 14 | 40.
        EXPECT_EQ(painted.join(QStringLiteral(" | ")), card->value());
        EXPECT_TRUE(reachableIn(*card, *view));
        EXPECT_FALSE(saveScreenshot(*root, QStringLiteral("main-analytics-") + window.name, window.size).isEmpty());
    }
}

// The library folder's note shows all of its lines at every width of the window, from the least to
// a wide one, and stays within reach.
TEST_F(SettingsOnScreen, TheLibraryFolderNoteShowsAllItsLinesAtEveryWidth)
{
    auto root = shownMainWindow(account, AppSection::files, mainWindowSizes().front().size);
    auto* view = qobject_cast<ui::LibraryFilesView*>(root->currentScreen());
    ASSERT_NE(view, nullptr);
    QLabel* note = nullptr;
    for (QLabel* label : view->findChildren<QLabel*>())
        if (label->text().startsWith(QStringLiteral("Новые файлы будут импортироваться")))
            note = label;
    ASSERT_NE(note, nullptr);
    auto* scroll = view->findChild<QAbstractScrollArea*>();
    // Narrow widths wrap the note into more lines while the height stays at its least, which is
    // where lines would be lost.
    for (int width = ui::RootView::minimumWindowWidth; width <= 1920; width += 40) {
        root->resize(width, ui::RootView::minimumWindowHeight);
        QCoreApplication::processEvents();
        SCOPED_TRACE(width);
        EXPECT_TRUE(showsAllOf(*note));
        // Inside a scroll area the note may need scrolling to; without one it has to be in view
        // whole, since nothing could bring the rest up.
        if (scroll)
            EXPECT_TRUE(reachableIn(*note, *scroll));
        else
            EXPECT_EQ(seenRect(*note, *root).size(), note->size());
    }
    for (const WindowSize& window : mainWindowSizes())
        EXPECT_FALSE(saveScreenshot(*root, QStringLiteral("main-library-folder-") + window.name, window.size).isEmpty());
}
