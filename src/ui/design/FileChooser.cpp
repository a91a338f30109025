#include "ui/design/FileChooser.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDialogButtonBox>
#include <QFileSystemModel>
#include <QGridLayout>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include <coroutine>
#include <memory>
#include <utility>

namespace zd::ui {

namespace {

FileChooser* installed = nullptr;

// Resumes the awaiting coroutine once the dialog has closed or has been destroyed (with the
// window it belongs to), so a choice never waits for ever. The resumption is queued: the
// coroutine never runs inside the dialog's own signal or destructor.
struct DialogClosed {
    QPointer<QDialog> dialog;

    bool await_ready() const noexcept { return dialog.isNull(); }
    void await_suspend(std::coroutine_handle<> handle) const
    {
        auto resumed = std::make_shared<bool>(false);
        auto resume = [resumed, handle] {
            if (std::exchange(*resumed, true))
                return;
            QTimer::singleShot(0, qApp, [handle] { handle.resume(); });
        };
        QObject::connect(dialog, &QDialog::finished, qApp, resume);
        QObject::connect(dialog, &QObject::destroyed, qApp, resume);
    }
    void await_resume() const noexcept { }
};

void applyCommon(QFileDialog& dialog, const FileRequest& request)
{
    dialog.setWindowTitle(request.title);
    if (!request.directory.isEmpty())
        dialog.setDirectory(request.directory);
    if (!request.nameFilters.isEmpty())
        dialog.setNameFilters(request.nameFilters);
    if (!request.acceptLabel.isEmpty())
        dialog.setLabelText(QFileDialog::Accept, request.acceptLabel);
}

QFileDialog* openDialog(QWidget* parent, const FileRequest& request)
{
    auto* dialog = new QFileDialog(parent);
    applyCommon(*dialog, request);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(request.multiple ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    return dialog;
}

std::optional<QString> first(const QStringList& paths)
{
    if (paths.isEmpty())
        return std::nullopt;
    return paths.first();
}

} // namespace

FileChooser& FileChooser::shared()
{
    static DialogFileChooser dialogs;
    return installed ? *installed : dialogs;
}

void FileChooser::setShared(FileChooser* chooser)
{
    installed = chooser;
}

FilesAndFoldersDialog::FilesAndFoldersDialog(QWidget* parent, const FileRequest& request)
    : QFileDialog(parent)
{
    // The desktop's dialogs pick files or folders, never both at once.
    setOption(QFileDialog::DontUseNativeDialog);
    applyCommon(*this, request);
    setAcceptMode(QFileDialog::AcceptOpen);
    setFileMode(QFileDialog::ExistingFiles);
    if (!request.message.isEmpty()) {
        auto* message = new QLabel(this);
        message->setObjectName(QStringLiteral("fileChooserMessage"));
        message->setTextFormat(Qt::PlainText);
        message->setText(request.message);
        message->setWordWrap(true);
        if (auto* grid = qobject_cast<QGridLayout*>(layout())) {
            // Above everything else: move the dialog's rows one down.
            QList<std::tuple<QLayoutItem*, int, int, int, int>> items;
            while (grid->count() > 0) {
                int row, column, rowSpan, columnSpan;
                grid->getItemPosition(0, &row, &column, &rowSpan, &columnSpan);
                items.append({ grid->takeAt(0), row, column, rowSpan, columnSpan });
            }
            grid->addWidget(message, 0, 0, 1, -1);
            for (const auto& [item, row, column, rowSpan, columnSpan] : items)
                grid->addItem(item, row + 1, column, rowSpan, columnSpan);
        }
    }
    // The dialog's own handlers run first: they disable the button for a folder alone and name
    // it "Open" while a folder is selected. Queued, this one has the last word.
    acceptLabel_ = request.acceptLabel;
    if (auto* list = findChild<QListView*>(QStringLiteral("listView")); list && list->selectionModel())
        connect(list->selectionModel(), &QItemSelectionModel::selectionChanged, this,
                &FilesAndFoldersDialog::enableAcceptForSelection, Qt::QueuedConnection);
    if (auto* name = findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
        connect(name, &QLineEdit::textChanged, this, &FilesAndFoldersDialog::enableAcceptForSelection, Qt::QueuedConnection);
}

QStringList FilesAndFoldersDialog::chosen() const
{
    return chosen_.isEmpty() ? selectedFiles() : chosen_;
}

void FilesAndFoldersDialog::accept()
{
    const QStringList selected = selectedInView();
    if (selected.isEmpty()) {
        // A typed name: the dialog's own rules.
        QFileDialog::accept();
        return;
    }
    chosen_ = selected;
    QDialog::accept();
}

QStringList FilesAndFoldersDialog::selectedInView() const
{
    QStringList paths;
    const auto* list = findChild<QListView*>(QStringLiteral("listView"));
    if (!list || !list->selectionModel())
        return paths;
    for (const QModelIndex& index : list->selectionModel()->selectedRows()) {
        const QString path = index.data(QFileSystemModel::FilePathRole).toString();
        if (!path.isEmpty())
            paths.append(path);
    }
    return paths;
}

void FilesAndFoldersDialog::enableAcceptForSelection()
{
    const auto* box = findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
    QPushButton* button = box ? box->button(QDialogButtonBox::Open) : nullptr;
    if (!button)
        return;
    if (!selectedInView().isEmpty())
        button->setEnabled(true);
    if (!acceptLabel_.isEmpty())
        button->setText(acceptLabel_);
}

QCoro::Task<QStringList> DialogFileChooser::run(QFileDialog* dialog)
{
    const QPointer<QFileDialog> guard(dialog);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->open();
    // A named awaiter: GCC 12 destroys a braced temporary in a co_await operand twice.
    DialogClosed closed { guard.data() };
    co_await closed;
    if (!guard)
        co_return QStringList();
    QStringList chosen;
    if (guard->result() == QDialog::Accepted) {
        const auto* mixed = qobject_cast<const FilesAndFoldersDialog*>(guard.data());
        chosen = mixed ? mixed->chosen() : guard->selectedFiles();
    }
    guard->deleteLater();
    co_return chosen;
}

QCoro::Task<QStringList> DialogFileChooser::openFiles(QWidget* parent, FileRequest request)
{
    co_return co_await run(openDialog(parent, request));
}

QCoro::Task<std::optional<QString>> DialogFileChooser::chooseFolder(QWidget* parent, FileRequest request)
{
    auto* dialog = new QFileDialog(parent);
    applyCommon(*dialog, request);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly);
    co_return first(co_await run(dialog));
}

QCoro::Task<std::optional<QString>> DialogFileChooser::chooseSavePath(QWidget* parent, FileRequest request)
{
    auto* dialog = new QFileDialog(parent);
    applyCommon(*dialog, request);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    if (!request.suggestedName.isEmpty())
        dialog->selectFile(request.suggestedName);
    co_return first(co_await run(dialog));
}

QCoro::Task<QStringList> DialogFileChooser::openFilesAndFolders(QWidget* parent, FileRequest request)
{
    co_return co_await run(new FilesAndFoldersDialog(parent, request));
}

QStringList ScriptedFileChooser::take(Kind kind, FileRequest request)
{
    asked_.push_back({ kind, std::move(request) });
    if (answers_.empty())
        return {};
    QStringList paths = std::move(answers_.front());
    answers_.pop_front();
    return paths;
}

QCoro::Task<QStringList> ScriptedFileChooser::openFiles(QWidget*, FileRequest request)
{
    co_return take(Kind::OpenFiles, std::move(request));
}

QCoro::Task<std::optional<QString>> ScriptedFileChooser::chooseFolder(QWidget*, FileRequest request)
{
    co_return first(take(Kind::Folder, std::move(request)));
}

QCoro::Task<std::optional<QString>> ScriptedFileChooser::chooseSavePath(QWidget*, FileRequest request)
{
    co_return first(take(Kind::SavePath, std::move(request)));
}

QCoro::Task<QStringList> ScriptedFileChooser::openFilesAndFolders(QWidget*, FileRequest request)
{
    co_return take(Kind::FilesAndFolders, std::move(request));
}

} // namespace zd::ui
