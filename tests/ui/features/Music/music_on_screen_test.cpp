/*
 * Opens the whole main window at several sizes and checks what it paints: cards of the loop and
 * drum kit screens, and long titles in the credit and project headers. Records go into the
 * fixture's store before a window is built, and settle() lets the store's notice run. A test then
 * picks a section, casts the current screen to its type through screenOf, settles again and
 * compares painted text with the model or the record. Each section visited also leaves a
 * screenshot named after the window size.
 */
#include "music_support.h"

#include "support/OnScreen.h"
#include "support/PaintedText.h"
#include "support/Screenshot.h"

#include "ui/design/CardGrid.h"
#include "ui/features/Music/BeatLibraryView.h"
#include "ui/features/Music/CreditsView.h"
#include "ui/features/Music/DrumKitsView.h"
#include "ui/features/Music/LoopsView.h"
#include "ui/features/Music/ProjectsView.h"

#include <QLineEdit>

using namespace zd;
using namespace zd::ui;

namespace {

class MusicOnScreen : public test::MusicScreenTest {
protected:
    // qobject_cast gives null when another screen is current. EXPECT notes the failure but lets
    // the function return, as ASSERT cannot be used where a value is returned, so callers follow
    // up with ASSERT_NE before they use the pointer.
    template <class Screen>
    static Screen* screenOf(RootView& root)
    {
        auto* screen = qobject_cast<Screen*>(root.currentScreen());
        EXPECT_NE(screen, nullptr);
        return screen;
    }
};

// What a header title field paints: one line.
QString paintedTitle(QLineEdit& field)
{
    const QStringList lines = test::paintedLines(field);
    // Several painted lines are joined with a bar, so a title broken into "ab" and "cd" comes back
    // as "ab|cd", fails the comparison and shows in the message where it broke. No painted line
    // gives an empty string.
    return lines.size() == 1 ? lines.front() : lines.join(u'|');
}

} // namespace

TEST_F(MusicOnScreen, LoopAndDrumKitCardsStandInViewWithTheirNamesPainted)
{
    for (int i = 0; i < 5; ++i) {
        context().insert(Loop::create(QStringLiteral("Луп %1").arg(i + 1), std::nullopt));
        context().insert(DrumKit::create(QStringLiteral("Кит %1").arg(i + 1)));
    }
    settle();
    for (const test::WindowSize& window : test::mainWindowSizes()) {
        SCOPED_TRACE(window.name.toStdString());
        auto root = test::shownMainWindow(account, AppSection::loops, window.size);
        LoopsView* loops = screenOf<LoopsView>(*root);
        ASSERT_NE(loops, nullptr);
        settle();
        EXPECT_GE(loops->grid()->columns(), 2);
        // The name is read from row 0 of the model, so the check holds whichever loop the grid
        // sorts first.
        const QString firstLoop = loops->grid()->model()->index(0, 0).data().toString();
        EXPECT_TRUE(test::cardSeen(*loops->grid(), 0, firstLoop));
        EXPECT_FALSE(test::saveScreenshot(*root, QStringLiteral("main-loops-") + window.name, window.size).isEmpty());

        // The same window changes section here, so the current screen has to be fetched again; the
        // loops pointer does not stand for it.
        root->setSelection(AppSection::drumKits);
        DrumKitsView* kits = screenOf<DrumKitsView>(*root);
        ASSERT_NE(kits, nullptr);
        settle();
        EXPECT_GE(kits->grid()->columns(), 2);
        const QString firstKit = kits->grid()->model()->index(0, 0).data().toString();
        EXPECT_TRUE(test::cardSeen(*kits->grid(), 0, firstKit));
        EXPECT_FALSE(test::saveScreenshot(*root, QStringLiteral("main-drum-kits-") + window.name, window.size).isEmpty());
    }
}

// A header shows the start of a long title, cut at its end, as the lists show it.
TEST_F(MusicOnScreen, DetailHeadersShowTheStartOfALongTitleCutAtTheEnd)
{
    const QString creditTitle = QStringLiteral("Холодный март (feat. Алиса Ветер) — расширенная версия для радио");
    const QString projectName = QStringLiteral("Ночной город: сведение и мастеринг (версия для стриминга, 24 бит)");
    auto credit = Credit::create(creditTitle);
    context().insert(credit);
    auto project = MusicProject::create(projectName, std::nullopt);
    context().insert(project);
    settle();
    const auto startsTheTitle = [](const QString& shown, const QString& whole) {
        // Accepts the full title or a cut one. For "Холодный м…" the ellipsis is chopped off and
        // "Холодный м" must begin the title; trimming allows for a space left before the ellipsis.
        // The size must exceed 3, so at least three characters stand before the ellipsis: "Хо…"
        // fails, and so does an empty string.
        return shown == whole || (shown.endsWith(u'…') && whole.startsWith(shown.chopped(1).trimmed()) && shown.size() > 3);
    };
    for (const test::WindowSize& window : test::mainWindowSizes()) {
        SCOPED_TRACE(window.name.toStdString());
        auto root = test::shownMainWindow(account, AppSection::credits, window.size);
        CreditsView* credits = screenOf<CreditsView>(*root);
        ASSERT_NE(credits, nullptr);
        // Selection comes before detail() is asked for, and settle() runs between them; the
        // pointer is then checked before its title field is read.
        credits->select(credit->id());
        settle();
        ASSERT_NE(credits->detail(), nullptr);
        QLineEdit* title = credits->detail()->titleField();
        const QString shownCredit = paintedTitle(*title);
        EXPECT_TRUE(startsTheTitle(shownCredit, creditTitle)) << shownCredit.toStdString();
        // In larger windows the title may fit, and startsTheTitle takes either form. Here a cut is
        // required, so a header that grew past its space to paint everything would fail.
        if (window.name == QLatin1String("smallest")) {
            EXPECT_NE(shownCredit, creditTitle) << "too long for the smallest window";
        }
        EXPECT_FALSE(test::saveScreenshot(*root, QStringLiteral("main-credit-long-title-") + window.name, window.size).isEmpty());
        EXPECT_EQ(title->text(), creditTitle) << "the field keeps the whole title to edit";

        root->setSelection(AppSection::projects);
        ProjectsView* projects = screenOf<ProjectsView>(*root);
        ASSERT_NE(projects, nullptr);
        projects->select(project->id());
        settle();
        ASSERT_NE(projects->detail(), nullptr);
        const QString shownProject = paintedTitle(*projects->detail()->nameField());
        EXPECT_TRUE(startsTheTitle(shownProject, projectName)) << shownProject.toStdString();
        if (window.name == QLatin1String("smallest")) {
            EXPECT_NE(shownProject, projectName) << "too long for the smallest window";
        }
        EXPECT_FALSE(test::saveScreenshot(*root, QStringLiteral("main-project-long-title-") + window.name, window.size).isEmpty());
    }
}
