/*
 * Tests the projects screen against a real store and a temporary library: importing ZIP files,
 * adding and editing a project, deleting one and opening its folder. The scripted chooser supplies
 * the picked files, and folders to be opened are collected in a list. An import runs in the
 * background, so tests wait for its task or for importing() to turn false, then call settle()
 * before they read records or widgets. The view lists projects newest first while the projects()
 * helper returns them oldest first, so back() there is row 0 here.
 */
#include "music_support.h"

#include "support/KeyTyping.h"

#include "support/Screenshot.h"

#include "ui/design/EmptyState.h"
#include "ui/features/Music/ProjectsView.h"
#include "ui/features/Music/RecordForm.h"

#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPushButton>

using namespace zd;
using namespace zd::ui;

namespace {

class ProjectsViewTest : public test::MusicScreenTest {
protected:
    std::unique_ptr<ProjectsView> makeView()
    {
        ProjectsView::Environment projectEnvironment;
        projectEnvironment.links = environment.links;
        // Opening a folder is replaced by noting its path, so no file manager starts and the test
        // can compare what was asked for. The lambda holds the fixture, which outlives the view
        // made in the test body.
        projectEnvironment.openFolder = [this](const QString& folder) { revealed.push_back(folder); };
        auto view = std::make_unique<ProjectsView>(store, projectEnvironment);
        view->resize(1100, 760);
        view->show();
        settle();
        return view;
    }
    std::shared_ptr<MusicProject> addProject(const QString& name, double ageSeconds)
    {
        auto project = MusicProject::create(name, std::nullopt);
        // Moves the creation time back, in milliseconds: an age of 60 takes off 60000. Tests use
        // it to fix the order of rows that would otherwise be created at nearly the same moment.
        project->setCreatedAt(Timestamp { project->createdAt().msSince1970 - ageSeconds * 1000 });
        context().insert(project);
        return project;
    }
    std::vector<std::shared_ptr<MusicProject>> projects()
    {
        FetchDescriptor<MusicProject> oldestFirst;
        oldestFirst.sortBy = { { MusicProject::f_createdAt, true } };
        return context().fetch<MusicProject>(oldestFirst);
    }
    QString folderOf(const MusicProject& project, const QString& name) const
    {
        // The folder is the name, a hyphen and the first eight characters of the id; the id part
        // keeps projects with equal names apart. The name goes in as given, so callers pass one
        // that needs no replacing of characters.
        return QDir(library()).filePath(QStringLiteral("Projects/") + name + u'-' + uuidText(project.id()).left(8));
    }
    QString zip(const QString& name) const
    {
        const QString path = outside(name);
        // A short marker text is enough, because the import copies the file and does not unpack
        // it; the test compares these bytes with the copy.
        test::writeText(path, "PK\x05\x06 not unpacked");
        return path;
    }
    static QString rowText(const ProjectsView& view, int row, int role = Qt::DisplayRole)
    {
        return view.model()->index(row).data(role).toString();
    }

    std::vector<QString> revealed;
};

} // namespace

TEST_F(ProjectsViewTest, EachArchiveGoesUnchangedIntoAFolderOfItsOwn)
{
    const QString night = zip(QStringLiteral("Night Drive.zip"));
    auto view = makeView();
    // The same file is picked twice, the hardest case for separate folders: both projects get the
    // same name and the same archive name, and only the id in the path tells them apart.
    chooser.answer({ night, night });
    view->importButton()->click();
    // The archives are copied in the background; the button comes back once the projects are made.
    QTRY_VERIFY(!view->importing());
    settle();

    ASSERT_EQ(chooser.asked().size(), 1u);
    EXPECT_TRUE(chooser.asked()[0].request.multiple);
    // The filter is checked together with multiple selection, as both are part of the one request
    // made for the two files.
    EXPECT_EQ(chooser.asked()[0].request.nameFilters, QStringList { "ZIP (*.zip)" });
    const auto made = projects();
    ASSERT_EQ(made.size(), 2u);
    for (const auto& project : made) {
        EXPECT_EQ(project->name(), QStringLiteral("Night Drive"));
        const QString expected = QDir(folderOf(*project, QStringLiteral("Night Drive"))).filePath(QStringLiteral("Night Drive.zip"));
        EXPECT_EQ(project->filePath(), expected);
        QFile copy(expected);
        ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
        EXPECT_EQ(copy.readAll(), QByteArray("PK\x05\x06 not unpacked"));
    }
    // Had the second copy gone into the first folder, it would have met a file of the same name
    // there.
    EXPECT_NE(made[0]->filePath(), made[1]->filePath());
    // The import saves its records itself; nothing is left for a later save.
    EXPECT_FALSE(context().hasChanges());
    // The last one is selected and shown; the list is newest first.
    EXPECT_EQ(view->selected(), made[1]->id());
    ASSERT_NE(view->detail(), nullptr);
    EXPECT_EQ(view->detail()->archiveLabel()->text(), QStringLiteral("Night Drive.zip"));
    // made is oldest first, so its second entry is the newest project and has to be the very
    // object in the top row.
    EXPECT_EQ(view->model()->recordAt(0), made[1]);
    EXPECT_EQ(view->list()->currentIndex().row(), 0);

    // The folder name is the safe form of the name; the record keeps the name as it was.
    EXPECT_EQ(ProjectsView::projectFolder(QStringLiteral("/lib"), *MusicProject::create(QStringLiteral("a/b: c?"), std::nullopt)).left(19),
              QStringLiteral("/lib/Projects/a-b- "));
}

// An archive that cannot be copied is named with its reason; the others come in.
TEST_F(ProjectsViewTest, AnArchiveThatCannotBeCopiedIsNamedAndTheOthersComeIn)
{
    const QString kept = zip(QStringLiteral("Kept.zip"));
    auto view = makeView();
    // outside() creates the parent directory but not the file, so Gone.zip is missing when the
    // copy starts. It stands first in the list to show that a failure does not stop the files
    // after it.
    test::awaitTask(view->importFiles({ outside(QStringLiteral("Gone.zip")), kept }));
    settle();
    ASSERT_EQ(projects().size(), 1u);
    EXPECT_EQ(projects()[0]->name(), QStringLiteral("Kept"));
    EXPECT_EQ(view->importStatus()->text(), QStringLiteral("Файл «Gone.zip» не добавлен. Он не найден на диске."));
}

TEST_F(ProjectsViewTest, ANewProjectIsListedFirstSelectedAndHasNoArchive)
{
    auto view = makeView();
    // isVisibleTo asks whether the widget would show if the view did, so the answer does not hang
    // on the state of the window itself.
    EXPECT_TRUE(view->emptyList()->isVisibleTo(view.get()));
    EXPECT_EQ(view->emptyList()->title(), QStringLiteral("Добавьте первый проект"));
    EXPECT_TRUE(view->noSelection()->isVisibleTo(view.get()));
    // The cancel is queued before the click that opens the chooser. The request is still recorded,
    // which shows that the button in the empty list leads to the same ZIP import.
    chooser.cancelNext();
    view->emptyList()->actionButton()->click();
    settle();
    ASSERT_EQ(chooser.asked().size(), 1u);
    EXPECT_EQ(chooser.asked()[0].request.nameFilters, QStringList { "ZIP (*.zip)" });

    // Dated a minute back, so the project made by the button is the newer one and must take row 0.
    addProject(QStringLiteral("Older"), 60);
    view->newProjectButton()->click();
    settle();
    EXPECT_EQ(rowText(*view, 0), QStringLiteral("Новый проект"));
    EXPECT_EQ(rowText(*view, 0, RecordListModel::SubtitleRole), QStringLiteral("Артист не указан"));
    EXPECT_EQ(rowText(*view, 0, RecordListModel::StatusRole), QStringLiteral("В работе"));
    EXPECT_EQ(view->list()->currentIndex().row(), 0);
    ASSERT_NE(view->detail(), nullptr);
    EXPECT_EQ(view->detail()->archiveLabel()->text(), QStringLiteral("Архив не прикреплён"));
    EXPECT_FALSE(view->detail()->revealButton()->isVisibleTo(view->detail()));

    // Fields write as typed; a free-text status shows as it is in the row.
    activate(view.get());
    QLineEdit* status = view->detail()->statusField();
    status->setFocus();
    // Selecting the old text makes the typing replace "В работе"; otherwise the new status would
    // be added to it.
    status->selectAll();
    test::typeCharacters(status, QStringLiteral("Сведение / мастер"));
    QLineEdit* artist = view->detail()->artistField();
    artist->setFocus();
    // The artist name is plain ASCII, which QTest::keyClicks can type; the Cyrillic status above
    // goes through typeCharacters instead.
    QTest::keyClicks(artist, QStringLiteral("Example Artist"));
    settle();
    EXPECT_EQ(rowText(*view, 0, RecordListModel::StatusRole), QStringLiteral("Сведение / мастер"));
    EXPECT_EQ(rowText(*view, 0, RecordListModel::SubtitleRole), QStringLiteral("Example Artist"));
    view->detail()->linksEditor()->addButton()->click();
    settle();
    ASSERT_EQ(view->detail()->item()->links().size(), 1u);
    EXPECT_EQ(view->detail()->item()->links()[0]->title(), QStringLiteral("Ссылка"));
}

TEST_F(ProjectsViewTest, DeletingKeepsTheArchiveAndOnlyEmptiesThePaneOfTheSelectedProject)
{
    const QString picked = zip(QStringLiteral("Beat Tape.zip"));
    auto other = addProject(QStringLiteral("Other"), 60);
    auto view = makeView();
    test::awaitTask(view->importFiles({ picked }));
    settle();
    // The other project is 60 seconds old, so the last entry, the newest, is the imported one.
    auto selected = projects().back();
    // The path is copied out now, since it is needed after the record has been deleted, to look
    // for the file on disk.
    const QString copy = *selected->filePath();

    // Another project through its row menu: the selection stays.
    const int otherRow = view->model()->rowOf(other->id());
    // The menu is asked for at the middle of the row's rectangle, as a right click there would do.
    // The test owns the returned menu and deletes it after triggering the action, while the
    // confirmation stays open.
    QMenu* menu = view->rowMenu(view->list()->visualRect(view->model()->index(otherRow)).center());
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->actions()[0]->text(), QStringLiteral("Удалить проект"));
    menu->actions()[0]->trigger();
    delete menu;
    ASSERT_NE(view->deleteConfirmation(), nullptr);
    EXPECT_EQ(view->deleteConfirmation()->text(), QStringLiteral("Удалить проект?"));
    EXPECT_EQ(view->deleteConfirmation()->informativeText(), QStringLiteral("Исходный ZIP останется на диске."));
    answer(view->deleteConfirmation(), QStringLiteral("Удалить только запись"));
    // The shared pointer keeps the object alive after its deletion from the store, so its state
    // can still be asked.
    EXPECT_TRUE(other->isDeleted());
    EXPECT_EQ(view->selected(), selected->id());
    ASSERT_NE(view->detail(), nullptr);
    // Compares the object and not just the id: deleting another row must leave the pane on the
    // same record.
    EXPECT_EQ(view->detail()->item(), selected);

    // "Отмена" changes nothing; confirming for the selected one empties the right pane.
    view->detail()->deleteButton()->click();
    answer(view->deleteConfirmation(), QStringLiteral("Отмена"));
    EXPECT_FALSE(selected->isDeleted());
    // Cancelling also clears the project waiting for deletion, so nothing is left over for the
    // next confirmation, which is opened at once below.
    EXPECT_EQ(view->pendingDelete(), nullptr);
    view->detail()->deleteButton()->click();
    answer(view->deleteConfirmation(), QStringLiteral("Удалить только запись"));
    EXPECT_TRUE(selected->isDeleted());
    EXPECT_FALSE(view->selected());
    EXPECT_EQ(view->detail(), nullptr);
    EXPECT_TRUE(view->noSelection()->isVisibleTo(view.get()));
    EXPECT_EQ(view->noSelection()->title(), QStringLiteral("Выберите проект"));
    // The deletion has been saved, not only marked in the context.
    EXPECT_FALSE(context().hasChanges());
    // Removing the record leaves the copy in the library, as the message in the dialog tells the
    // user.
    EXPECT_TRUE(QFileInfo::exists(copy));
}

TEST_F(ProjectsViewTest, RevealOpensTheFolderHoldingTheArchive)
{
    const QString picked = zip(QStringLiteral("Night Drive.zip"));
    auto view = makeView();
    test::awaitTask(view->importFiles({ picked }));
    settle();
    ASSERT_NE(view->detail(), nullptr);
    // The button shows because this project has an archive; a new project without one hides it.
    ASSERT_TRUE(view->detail()->revealButton()->isVisibleTo(view->detail()));
    // It names what a Linux desktop has; the rest of the wording stays.
    EXPECT_EQ(view->detail()->revealButton()->text(), QStringLiteral("Показать в файловом менеджере"));
    view->detail()->revealButton()->click();
    ASSERT_EQ(revealed.size(), 1u);
    // The folder is passed on, not the path of the ZIP inside it.
    EXPECT_EQ(revealed[0], folderOf(*projects()[0], QStringLiteral("Night Drive")));
}

TEST_F(ProjectsViewTest, Screenshot)
{
    const char* names[] = { "Night Drive", "Beat Tape Vol. 2", "Summer Sessions" };
    int age = 0;
    for (const char* name : names) {
        // The age grows with each name, 10, 20 and 30 seconds, so the list shows them in the order
        // of the array with "Night Drive" on top. That is also the last entry of projects(), the
        // one selected for the picture.
        auto project = addProject(QString::fromUtf8(name), age += 10);
        project->setArtist(QStringLiteral("Example Artist"));
        project->setFilePath(QStringLiteral("/library/Projects/") + project->name() + QStringLiteral(".zip"));
    }
    auto view = makeView();
    view->select(projects().back()->id());
    settle();
    EXPECT_FALSE(test::saveScreenshot(*view, QStringLiteral("projects")).isEmpty());
}
