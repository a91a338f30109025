/*
 * Checks the settings screen that shows and changes the library's root folder. A scripted chooser
 * stands in for the system dialog and a recorder for the file manager, so the tests run without
 * either. A chosen folder becomes the root once its set of subfolders is in place; on failure the
 * stored setting and the shown path stay as they were and an error appears. The change reports its
 * end by a signal, which the tests wait for before they look.
 */
#include "settings_screen_support.h"

#include "platform/Settings.h"
#include "services/Music/MediaLibraryService.h"
#include "support/PaintedText.h"
#include "support/Screenshot.h"
#include "support/SystemLocales.h"
#include "ui/design/DesignSystem.h"
#include "ui/design/FileChooser.h"
#include "ui/features/Settings/LibraryFilesView.h"

#include <QDir>
#include <QFile>
#include <QHelpEvent>
#include <QSignalSpy>
#include <QToolTip>

using namespace zd;
using namespace zd::test;
using ui::LibraryFilesView;

namespace {

const QStringList layout { "Beats", "Loops", "Projects", "Drum Kits/Archives", "Drum Kits/Workspaces" };

// True when each expected folder exists under the root as a directory. A plain file with the same
// name does not count.
bool hasLayout(const QString& root)
{
    return std::all_of(layout.begin(), layout.end(), [&](const QString& folder) { return QFileInfo(QDir(root).filePath(folder)).isDir(); });
}

class LibraryFilesViewTest : public StoreScreenTest {
protected:
    // The shared chooser is a pointer to this fixture's member. The destructor clears it in its
    // body, which runs before members are destroyed, so the pointer never outlasts the chooser.
    LibraryFilesViewTest() { ui::FileChooser::setShared(&chooser); }
    ~LibraryFilesViewTest() override { ui::FileChooser::setShared(nullptr); }

    std::unique_ptr<LibraryFilesView> showView()
    {
        LibraryFilesView::Environment environment;
        // Records the folder instead of opening it. The lambda holds this, so a view must not
        // outlive the fixture.
        environment.openFolder = [this](const QString& folder) { opened << folder; };
        auto view = std::make_unique<LibraryFilesView>(nullptr, environment);
        view->resize(1000, 760);
        view->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        return view;
    }

    // Picks the folder in the scripted chooser and waits for the change to end.
    void choose(LibraryFilesView& view, const QString& folder)
    {
        chooser.answer({ folder });
        // The spy is set up before the click because the change may end during the click itself;
        // the check then finds a count of 1 and does not wait. Otherwise it waits up to five
        // seconds.
        QSignalSpy finished(&view, &LibraryFilesView::folderChangeFinished);
        click(button(&view, "changeFolder"));
        ASSERT_TRUE(finished.count() == 1 || finished.wait(5000));
    }

    // Creates missing parents too, so a name with slashes makes a nested folder.
    QString folder(const QString& name)
    {
        const QString path = QDir(home.scratch()).filePath(name);
        QDir().mkpath(path);
        return path;
    }

    // Reads the setting itself, apart from what the view shows, and is empty while no folder has
    // been stored.
    std::optional<QString> stored() const { return Settings::shared().get(MediaLibraryService::libraryPathKey); }

    ui::ScriptedFileChooser chooser;
    QStringList opened;
};

} // namespace

TEST_F(LibraryFilesViewTest, WithoutASettingTheDefaultFolderIsShownAndMade)
{
    auto view = showView();
    const QString expected = QDir(home.documents()).filePath("VELMORA CRM Library");
    EXPECT_EQ(label(view.get(), "path")->text(), expected);
    // Showing the screen is enough to create the default folder with its layout; nothing has been
    // clicked yet.
    EXPECT_TRUE(hasLayout(expected));
    EXPECT_FALSE(shown(view.get(), "folderError"));
    EXPECT_EQ(button(view.get(), "openInFinder")->text(), "Открыть в файловом менеджере");
    click(button(view.get(), "openInFinder"));
    EXPECT_EQ(opened, QStringList { expected });
    EXPECT_FALSE(saveScreenshot(*view, QStringLiteral("library-folder")).isEmpty());
}

TEST_F(LibraryFilesViewTest, ChoosingAFolderMakesItTheRootThroughTheChooser)
{
    auto view = showView();
    const QString chosen = folder("Музыка");
    choose(*view, chosen);
    ASSERT_EQ(chooser.asked().size(), 1u);
    EXPECT_EQ(chooser.asked()[0].kind, ui::FileChooser::Kind::Folder);
    EXPECT_EQ(chooser.asked()[0].request.acceptLabel, "Выбрать папку");
    EXPECT_EQ(label(view.get(), "path")->text(), chosen);
    EXPECT_EQ(stored(), chosen);
    EXPECT_TRUE(hasLayout(chosen));
    // No temporary write file may stay behind in the chosen folder. The Hidden filter is needed
    // because names that begin with a dot are otherwise left out on Unix.
    EXPECT_TRUE(QDir(chosen).entryList({ ".crm-write-*" }, QDir::Files | QDir::Hidden).isEmpty());

    // The root chosen again stays the root.
    choose(*view, chosen);
    EXPECT_EQ(stored(), chosen);
    EXPECT_FALSE(shown(view.get(), "folderError"));

    // A cancelled choice changes nothing.
    chooser.cancelNext();
    click(button(view.get(), "changeFolder"));
    // A cancelled choice gives no end to wait for here, so a short pause leaves time for an
    // unwanted change to show itself.
    QTest::qWait(20);
    EXPECT_EQ(label(view.get(), "path")->text(), chosen);
}

TEST_F(LibraryFilesViewTest, AFolderThatFailsShowsTheErrorAndKeepsTheRoot)
{
    auto view = showView();
    const QString previous = folder("Прежняя");
    choose(*view, previous);

    // The folder is made and then removed, which gives the chooser a well-formed path that no
    // longer exists.
    const QString removed = folder("Исчезла");
    QDir(removed).removeRecursively();
    choose(*view, removed);
    ASSERT_TRUE(shown(view.get(), "folderError"));
    // The system's reason, in the application's Russian.
    EXPECT_EQ(label(view.get(), "folderError")->text(), QStringLiteral("файл или папка не найдены"));
    EXPECT_EQ(label(view.get(), "folderError")->palette().color(QPalette::WindowText), ui::DS::warningText());
    EXPECT_EQ(stored(), previous);

    // A plain file takes the name of a layout folder, so that folder cannot be made. The error has
    // to name the entry that stands in the way.
    const QString blocked = folder("Loops-файл");
    QFile loops(QDir(blocked).filePath("Loops"));
    ASSERT_TRUE(loops.open(QIODevice::WriteOnly));
    loops.close();
    choose(*view, blocked);
    EXPECT_TRUE(label(view.get(), "folderError")->text().contains("Loops")) << label(view.get(), "folderError")->text().toStdString();
    EXPECT_EQ(stored(), previous);
    EXPECT_EQ(label(view.get(), "path")->text(), previous);

    // The next success clears the error.
    choose(*view, previous);
    EXPECT_FALSE(shown(view.get(), "folderError"));
}

TEST_F(LibraryFilesViewTest, ALongFolderIsShownByItsBothEndsWithAllOfItAsTheTip)
{
    // When the helper returns true this run stops here; the checks below belong to the runs in
    // which it returns false.
    if (runInEachSystemLocale())
        return;
    const QString deep = folder(QStringLiteral("Музыка/Проекты 2024/Сведение и мастеринг/Финальные версии для лейблов/Архив продюсера"));
    auto view = showView();
    choose(*view, deep);
    auto* path = view->findChild<QLabel*>(QStringLiteral("path"));
    ASSERT_NE(path, nullptr);
    EXPECT_EQ(path->text(), deep);
    EXPECT_LE(path->width(), view->width()) << "the path stays inside the screen";

    // The label's text() still holds the full path, so the shortening can be seen only in what is
    // painted: one line with the start, an ellipsis and the last folder.
    const QStringList shown = paintedLines(*path);
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown.first().startsWith(deep.left(6))) << shown.first().toStdString();
    EXPECT_TRUE(shown.first().endsWith(QStringLiteral("/Архив продюсера"))) << "the last folders are what tells folders apart";
    EXPECT_TRUE(shown.first().contains(QStringLiteral("…")));

    const QPoint inside = path->rect().center();
    // The help event is sent straight to the label, which avoids waiting for the hover delay. The
    // tip must give the path in full.
    QHelpEvent tip(QEvent::ToolTip, inside, path->mapToGlobal(inside));
    QApplication::sendEvent(path, &tip);
    EXPECT_EQ(QToolTip::text(), deep);
    QToolTip::hideText();
    EXPECT_FALSE(saveScreenshot(*view, QStringLiteral("library-folder-long")).isEmpty());
}
