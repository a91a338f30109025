#include "support/AwaitTask.h"

#include "ui/design/FileChooser.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileSystemModel>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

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
