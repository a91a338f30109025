#include "support/AwaitTask.h"
#include "support/PaintedText.h"
#include "support/Screenshot.h"
#include "support/SystemLocales.h"
#include "support/TemporaryHome.h"

#include "ui/design/FileChooser.h"
#include "ui/design/QtTexts.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QRegularExpression>
#include <QTreeView>
#include <QAction>
#include <QLabel>
#include <QLocale>
#include <QMimeDatabase>
#include <QListView>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>

#include <fcntl.h>
#include <sys/stat.h>

using namespace zd;
using namespace zd::ui;

namespace {

void touch(const QString& path)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("x");
}

// Selects the named entries of the dialog's list, once its folder has been read.
void select(FilesAndFoldersDialog& dialog, const QStringList& names)
{
    auto* list = dialog.findChild<QListView*>(QStringLiteral("listView"));
    ASSERT_NE(list, nullptr);
    QAbstractItemModel* model = list->model();
    QModelIndexList found;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        found.clear();
        const QModelIndex root = list->rootIndex();
        for (int row = 0; row < model->rowCount(root); ++row) {
            const QModelIndex index = model->index(row, 0, root);
            if (names.contains(index.data().toString()))
                found.append(index);
        }
        return found.size() == names.size();
    }));
    for (const QModelIndex& index : found)
        list->selectionModel()->select(index, QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

// Coroutine parameters live in the coroutine's frame; lambda captures would not outlive the lambda.
QCoro::Task<> pickFilesAndFolders(FileChooser* chooser, QWidget* parent, QStringList* result, bool* done)
{
    *result = co_await chooser->openFilesAndFolders(parent, {});
    *done = true;
}

QCoro::Task<> pickFolder(FileChooser* chooser, QWidget* parent, std::optional<QString>* result, bool* done)
{
    *result = co_await chooser->chooseFolder(parent, {});
    *done = true;
}

QCoro::Task<> pickFiles(FileChooser* chooser, QWidget* parent, FileRequest request, QStringList* result, bool* done)
{
    *result = co_await chooser->openFiles(parent, request);
    *done = true;
}

// A choice of `request` over `window` through the dialogs, answered as the user answers: the
// dialog's folder is read as it opens, then `answer` picks in it (or cancels) and the choice ends.
struct Answered {
    QString openedIn;
    QStringList chosen;
};
Answered chooseThroughTheDialog(QWidget& window, const FileRequest& request, const std::function<void(QFileDialog&)>& answer)
{
    DialogFileChooser chooser;
    bool done = false;
    Answered out;
    auto waiting = pickFiles(&chooser, &window, request, &out.chosen, &done);
    QFileDialog* dialog = nullptr;
    EXPECT_TRUE(QTest::qWaitFor([&] { return (dialog = window.findChild<QFileDialog*>()) != nullptr; }));
    if (!dialog)
        return out;
    out.openedIn = dialog->directory().absolutePath();
    answer(*dialog);
    EXPECT_TRUE(QTest::qWaitFor([&] { return done; }));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return out;
}

void pick(QFileDialog& dialog, const QString& path)
{
    dialog.setDirectory(QFileInfo(path).absolutePath());
    dialog.selectFile(path);
    // As the open button does.
    QMetaObject::invokeMethod(&dialog, "accept");
}

} // namespace

TEST(ScriptedFileChooserTest, AnswersInOrderRecordsTheRequestsAndCancelsWhenEmpty)
{
    ScriptedFileChooser chooser;
    chooser.answer({ QStringLiteral("/a.wav"), QStringLiteral("/b.wav") });
    chooser.answer({ QStringLiteral("/folder") });
    chooser.cancelNext();
    FileChooser::setShared(&chooser);

    FileRequest request;
    request.title = QStringLiteral("Аудио");
    request.multiple = true;
    EXPECT_EQ(test::awaitTask(FileChooser::shared().openFiles(nullptr, request)),
              QStringList({ QStringLiteral("/a.wav"), QStringLiteral("/b.wav") }));
    EXPECT_EQ(test::awaitTask(FileChooser::shared().chooseFolder(nullptr, {})), QStringLiteral("/folder"));
    EXPECT_EQ(test::awaitTask(FileChooser::shared().chooseSavePath(nullptr, {})), std::nullopt);
    EXPECT_TRUE(test::awaitTask(FileChooser::shared().openFilesAndFolders(nullptr, {})).isEmpty());

    ASSERT_EQ(chooser.asked().size(), 4u);
    EXPECT_EQ(chooser.asked()[0].kind, FileChooser::Kind::OpenFiles);
    EXPECT_EQ(chooser.asked()[0].request.title, QStringLiteral("Аудио"));
    EXPECT_EQ(chooser.asked()[3].kind, FileChooser::Kind::FilesAndFolders);
    FileChooser::setShared(nullptr);
    EXPECT_NE(&FileChooser::shared(), &chooser);
}

// The trackout dialog must hand back folders and files picked together.
TEST(FilesAndFoldersDialogTest, AcceptsFilesAndFoldersSelectedTogether)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QDir(dir.path()).mkdir(QStringLiteral("Stems"));
    touch(dir.filePath(QStringLiteral("Kick.wav")));
    touch(dir.filePath(QStringLiteral("Pack.zip")));

    FileRequest request;
    request.title = QStringLiteral("Добавить trackouts и stems");
    request.message = QStringLiteral("Выберите аудиофайлы, ZIP-архив или целую папку");
    request.acceptLabel = QStringLiteral("Добавить");
    request.directory = dir.path();
    FilesAndFoldersDialog dialog(nullptr, request);
    EXPECT_EQ(dialog.windowTitle(), request.title);
    EXPECT_TRUE(dialog.testOption(QFileDialog::DontUseNativeDialog));
    auto* message = dialog.findChild<QLabel*>(QStringLiteral("fileChooserMessage"));
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->text(), request.message);
    dialog.show();

    select(dialog, { QStringLiteral("Stems"), QStringLiteral("Kick.wav") });
    auto* box = dialog.findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
    ASSERT_NE(box, nullptr);
    QPushButton* accept = box->button(QDialogButtonBox::Open);
    ASSERT_NE(accept, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return accept->isEnabled() && accept->text() == QStringLiteral("Добавить"); }));
    QSignalSpy accepted(&dialog, &QDialog::accepted);
    accept->click();
    ASSERT_EQ(accepted.size(), 1);
    QStringList chosen = dialog.chosen();
    chosen.sort();
    EXPECT_EQ(chosen, QStringList({ dir.filePath(QStringLiteral("Kick.wav")), dir.filePath(QStringLiteral("Stems")) }));
}

TEST(FilesAndFoldersDialogTest, AFolderAloneIsAcceptedNotOpened)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QDir(dir.path()).mkdir(QStringLiteral("Session"));
    FileRequest request;
    request.directory = dir.path();
    FilesAndFoldersDialog dialog(nullptr, request);
    dialog.show();
    select(dialog, { QStringLiteral("Session") });
    dialog.accept();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.chosen(), QStringList({ dir.filePath(QStringLiteral("Session")) }));
}

// A chooser whose window goes away while the dialog is open ends its choice with nothing.
TEST(DialogFileChooserTest, ParentGoneEndsTheChoice)
{
    auto* window = new QWidget;
    window->show();
    DialogFileChooser chooser;
    bool done = false;
    QStringList result { QStringLiteral("unset") };
    auto waiting = pickFilesAndFolders(&chooser, window, &result, &done);
    EXPECT_FALSE(done);
    delete window;
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }));
    EXPECT_TRUE(result.isEmpty());
}

TEST(DialogFileChooserTest, RejectedDialogChoosesNothing)
{
    QWidget window;
    window.show();
    DialogFileChooser chooser;
    bool done = false;
    std::optional<QString> result = QStringLiteral("unset");
    auto waiting = pickFolder(&chooser, &window, &result, &done);
    QFileDialog* dialog = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (dialog = window.findChild<QFileDialog*>()) != nullptr; }));
    dialog->reject();
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }));
    EXPECT_EQ(result, std::nullopt);
}

// Never the process's working folder, which means nothing to the user: the Documents folder
// until a file has been picked.
TEST(DialogFileChooserTest, TheFirstChoiceOpensInTheDocumentsFolder)
{
    const test::TemporaryHome home;
    ASSERT_TRUE(QDir().mkpath(home.documents()));
    QTemporaryDir working;
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(working.path()));
    QWidget window;
    window.show();
    FileRequest request;
    request.title = QStringLiteral("Импорт битов");
    const Answered answered = chooseThroughTheDialog(window, request, [](QFileDialog& dialog) { dialog.reject(); });
    QDir::setCurrent(before);
    EXPECT_EQ(answered.openedIn, QDir(home.documents()).absolutePath());
}

// Each kind of file opens where the user last took one of its kind: the beats' folder for audio,
// the spreadsheets' for a table, whichever screen asks. A cancelled choice moves nothing; a folder
// that has gone since gives the Documents folder again, and no Documents folder the home.
TEST(DialogFileChooserTest, EachKindOfFileOpensWhereTheLastOfItsKindWasPicked)
{
    const test::TemporaryHome home;
    ASSERT_TRUE(QDir().mkpath(home.documents()));
    const QDir scratch(home.scratch());
    const QString beats = scratch.filePath(QStringLiteral("Биты 2025"));
    const QString sheets = scratch.filePath(QStringLiteral("Таблицы"));
    const QString elsewhere = scratch.filePath(QStringLiteral("Другое"));
    for (const QString& folder : { beats, sheets, elsewhere })
        ASSERT_TRUE(QDir().mkpath(folder));
    touch(QDir(beats).filePath(QStringLiteral("Ночь.wav")));
    touch(QDir(sheets).filePath(QStringLiteral("лиды.csv")));
    touch(QDir(elsewhere).filePath(QStringLiteral("Рассвет.wav")));
    QWidget window;
    window.show();
    const auto request = [](FileKind kind) {
        FileRequest out;
        out.kind = kind;
        return out;
    };
    const auto cancel = [](QFileDialog& dialog) { dialog.reject(); };
    const QString documents = QDir(home.documents()).absolutePath();

    Answered answered = chooseThroughTheDialog(window, request(FileKind::Audio), [&](QFileDialog& dialog) {
        pick(dialog, QDir(beats).filePath(QStringLiteral("Ночь.wav")));
    });
    EXPECT_EQ(answered.openedIn, documents);
    EXPECT_EQ(answered.chosen, QStringList { QDir(beats).filePath(QStringLiteral("Ночь.wav")) });
    chooseThroughTheDialog(window, request(FileKind::Table), [&](QFileDialog& dialog) {
        pick(dialog, QDir(sheets).filePath(QStringLiteral("лиды.csv")));
    });

    EXPECT_EQ(chooseThroughTheDialog(window, request(FileKind::Audio), cancel).openedIn, beats);
    EXPECT_EQ(chooseThroughTheDialog(window, request(FileKind::Table), cancel).openedIn, sheets);
    EXPECT_EQ(chooseThroughTheDialog(window, request(FileKind::Picture), cancel).openedIn, documents);

    // Looked elsewhere, then cancelled: the next audio choice opens where the last pick was.
    chooseThroughTheDialog(window, request(FileKind::Audio), [&](QFileDialog& dialog) {
        dialog.setDirectory(elsewhere);
        dialog.reject();
    });
    EXPECT_EQ(chooseThroughTheDialog(window, request(FileKind::Audio), cancel).openedIn, beats);

    ASSERT_TRUE(QDir(beats).removeRecursively());
    EXPECT_EQ(chooseThroughTheDialog(window, request(FileKind::Audio), cancel).openedIn, documents);
    ASSERT_TRUE(QDir(home.documents()).removeRecursively());
    EXPECT_EQ(chooseThroughTheDialog(window, request(FileKind::Audio), cancel).openedIn, QDir(home.path()).absolutePath());
    // A new start remembers.
    test::TemporaryHome::relaunch();
    EXPECT_EQ(chooseThroughTheDialog(window, request(FileKind::Table), cancel).openedIn, sheets);
}

// The dialog every choice opens speaks Russian under a Russian desktop and under the C locale: a
// folder's type (Qt's catalogue lacks it and said "Folder"), sizes and dates as the application
// writes them (Qt writes them in the system's locale: "74 bytes", "15 Dec 2025 07:23:10", and in
// Russian "74 байты", "244,14 KiB"). At its own size the size, type and date read whole (they were
// cut to "74 ...йты" and "15.12.2...6 07:23" at 644 by 412).
TEST(FileDialogTest, SpeaksRussianInEitherSystemLocaleAndShowsItsColumnsWhole)
{
    if (test::runInEachSystemLocale())
        return;
    QtTexts::install(*qApp);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QDateTime modified(QDate(2025, 12, 15), QTime(7, 23));
    struct Entry {
        QString name;
        qint64 bytes;  // -1: a folder
        QString size;
    };
    const std::vector<Entry> entries {
        { QStringLiteral("Сессия"), -1, QString() },
        { QStringLiteral("демо.bin"), 74, QStringLiteral("74 Б") },
        { QStringLiteral("Бит (финал).wav"), 250000, QStringLiteral("244,1 КБ") },
        { QStringLiteral("лиды.csv"), 2'500'000, QStringLiteral("2,4 МБ") },
    };
    for (const Entry& entry : entries) {
        const QString path = dir.filePath(entry.name);
        if (entry.bytes < 0) {
            ASSERT_TRUE(QDir().mkpath(path));
        } else {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            ASSERT_TRUE(file.resize(entry.bytes));
        }
        const timespec times[2] = { { modified.toSecsSinceEpoch(), 0 }, { modified.toSecsSinceEpoch(), 0 } };
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
    }

    FileRequest request;
    request.title = QStringLiteral("Импорт битов");
    request.directory = dir.path();
    request.nameFilters = { QStringLiteral("Все файлы (*)") };
    FileDialog dialog(nullptr, request);
    dialog.setFileMode(QFileDialog::ExistingFiles);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    auto* details = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
    ASSERT_NE(details, nullptr);
    ASSERT_TRUE(details->isVisible()) << "the dialog opens with its columns";
    QAbstractItemModel* model = details->model();
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->rowCount(details->rootIndex()) == int(entries.size()); }));
    QTest::qWait(300);  // the types are read in the background, the columns fit to them

    const auto cell = [&](const QString& name, int column) {
        for (int row = 0; row < model->rowCount(details->rootIndex()); ++row) {
            const QModelIndex index = model->index(row, 0, details->rootIndex());
            if (index.data().toString() == name)
                return model->index(row, column, details->rootIndex()).data().toString();
        }
        return QStringLiteral("(no row %1)").arg(name);
    };
    const QString date = QLocale(QStringLiteral("ru_RU")).toString(modified, QLocale::ShortFormat);
    EXPECT_EQ(date, QStringLiteral("15.12.2025 07:23"));
    QStringList shown;
    for (const Entry& entry : entries) {
        SCOPED_TRACE(entry.name.toStdString());
        EXPECT_EQ(cell(entry.name, 1), entry.size);
        if (entry.bytes < 0) {
            EXPECT_EQ(cell(entry.name, 2), QStringLiteral("Папка"));
        } else {
            // Whatever the system's MIME database calls the file, in the application's language.
            EXPECT_EQ(cell(entry.name, 2), QMimeDatabase().mimeTypeForFile(dir.filePath(entry.name)).comment());
        }
        EXPECT_EQ(cell(entry.name, 3), date);
        for (const int column : { 1, 2, 3 }) {
            if (!cell(entry.name, column).isEmpty())
                shown << cell(entry.name, column);
        }
    }

    // Every text of the dialog's own in Russian: an English word is two Latin letters in a row
    // in lower case ("Folder", "bytes", "Dec"); the types of files are the MIME database's.
    QStringList own;
    for (const QWidget* widget : dialog.findChildren<QWidget*>()) {
        if (!widget->isVisibleTo(&dialog))
            continue;
        own << widget->toolTip() << widget->accessibleName();
        if (const auto* label = qobject_cast<const QLabel*>(widget))
            own << label->text();
        if (const auto* button = qobject_cast<const QAbstractButton*>(widget))
            own << button->text();
    }
    for (const QAction* action : dialog.findChildren<QAction*>())
        own << action->text();
    for (int column = 0; column < model->columnCount(); ++column)
        own << model->headerData(column, Qt::Horizontal).toString();
    own << cell(entries.front().name, 2);
    const QRegularExpression english(QStringLiteral("[a-z]{2,}"));
    for (const QString& text : own)
        EXPECT_FALSE(english.match(text).hasMatch()) << text.toStdString();
    for (const Entry& entry : entries)
        for (const int column : { 1, 3 })
            EXPECT_FALSE(cell(entry.name, column).contains(QRegularExpression(QStringLiteral("[A-Za-z]"))))
                << cell(entry.name, column).toStdString();

    // The size, type and date of every row and every title painted whole at the dialog's size.
    EXPECT_EQ(dialog.size(), QSize(FileDialog::dialogWidth, FileDialog::dialogHeight));
    // The runs of one row are painted on one line, one after another.
    const QString painted = test::paintedLines(*details->viewport()).join(u'|');
    for (const QString& text : shown)
        EXPECT_TRUE(painted.contains(text)) << text.toStdString() << " is cut; painted: " << painted.toStdString();
    const QStringList titles = test::paintedLines(*details->header()->viewport());
    for (int column = 0; column < model->columnCount(); ++column)
        EXPECT_TRUE(titles.join(u' ').contains(model->headerData(column, Qt::Horizontal).toString()))
            << titles.join(u'|').toStdString();
    EXPECT_GE(details->header()->sectionSize(0), 200) << "the names keep room";
    auto* places = dialog.findChild<QAbstractItemView*>(QStringLiteral("sidebar"));
    ASSERT_NE(places, nullptr);
    EXPECT_TRUE(test::paintedLines(*places->viewport()).contains(QStringLiteral("Компьютер")))
        << test::paintedLines(*places->viewport()).join(u'|').toStdString();
    EXPECT_FALSE(test::saveScreenshot(dialog, QStringLiteral("file-dialog"), dialog.size()).isEmpty());
}
