/*
 * Asks for files, folders or a save path and hands the paths back from a coroutine. Callers get a
 * chooser from shared(): the dialog-backed one unless another was installed. For each request a Qt
 * dialog is built, starting in the folder remembered for its kind unless the request names one;
 * run() then shows it, waits, reads the paths, remembers the folder and has the dialog deleted, in
 * that order. A cancelled dialog gives an empty list or no value. The scripted chooser answers
 * from a queue instead and records each request.
 */
#include "ui/design/FileChooser.h"

#include "platform/AppPaths.h"
#include "platform/Settings.h"
#include "services/Community/CommunityFiles.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QGridLayout>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QLocale>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QSplitter>
#include <QTimer>
#include <QTreeView>

#include <coroutine>
#include <memory>
#include <utility>

namespace zd::ui {

namespace {

// Not owned: whoever installs a chooser keeps it alive while it is installed. Null means the
// dialogs.
FileChooser* installed = nullptr;

// Resumes the awaiting coroutine once the dialog has closed or has been destroyed (with the
// window it belongs to), so a choice never waits for ever. The resumption is queued: the
// coroutine never runs inside the dialog's own signal or destructor.
struct DialogClosed {
    QPointer<QDialog> dialog;

    // A dialog already gone would send no signal any more, so the coroutine goes on without
    // suspending.
    bool await_ready() const noexcept { return dialog.isNull(); }
    void await_suspend(std::coroutine_handle<> handle) const
    {
        // Both signals can come for one dialog: finished when it closes, destroyed once run() has
        // had it deleted. The two connections share this flag, so the handle is resumed once; a
        // second resume would hit a coroutine that has moved on or ended.
        auto resumed = std::make_shared<bool>(false);
        auto resume = [resumed, handle] {
            if (std::exchange(*resumed, true))
                return;
            // The application is the context here and in the connections, not the dialog, so the
            // resumption still comes when the dialog is being destroyed.
            QTimer::singleShot(0, qApp, [handle] { handle.resume(); });
        };
        QObject::connect(dialog, &QDialog::finished, qApp, resume);
        QObject::connect(dialog, &QObject::destroyed, qApp, resume);
    }
    void await_resume() const noexcept { }
};

// The size and date columns as the rest of the application writes them. Qt writes them in the
// system's locale, so that under the C locale a Russian dialog said "74 bytes" and "15 Dec 2025
// 07:23:10", and its Russian sizes read "74 байты" and "244,14 KiB".
class ReadableColumns : public QIdentityProxyModel {
public:
    enum Column { Name = 0, Size = 1, Type = 2, Modified = 3 };

    using QIdentityProxyModel::QIdentityProxyModel;

    QVariant data(const QModelIndex& index, int role) const override
    {
        const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
        // Only the displayed text of the two columns is replaced. Other roles pass through, among
        // them the file path that selectedInView() reads.
        if (role != Qt::DisplayRole || !files || (index.column() != Size && index.column() != Modified))
            return QIdentityProxyModel::data(index, role);
        // The file system model understands only its own indexes, not those of this proxy.
        const QModelIndex source = mapToSource(index);
        if (index.column() == Modified) {
            const QDateTime modified = files->lastModified(source);
            return modified.isValid() ? QLocale().toString(modified, QLocale::ShortFormat) : QString();
        }
        // A folder, like a drive, has no size of its own.
        if (files->isDir(source))
            return QString();
        return CommunityFiles::sizeText(files->size(source));
    }
};

// The places beside the list read whole ("Компьютер" was cut to "Компью…").
void fitPlaces(QFileDialog& dialog)
{
    // These are the names Qt gives the parts of its own dialog. If one is not found, the dialog
    // keeps its usual proportions.
    auto* places = dialog.findChild<QAbstractItemView*>(QStringLiteral("sidebar"));
    auto* splitter = dialog.findChild<QSplitter*>(QStringLiteral("splitter"));
    if (!places || !splitter || splitter->count() != 2)
        return;
    // The widest entry, the frame on both sides and a scroll bar, so that the names still fit when
    // the list has to scroll.
    const int wanted = places->sizeHintForColumn(0) + 2 * places->frameWidth()
        + places->verticalScrollBar()->sizeHint().width();
    // The constructor resizes the dialog after this call, so the split is worked out from the
    // final width, not the current one.
    splitter->setSizes({ wanted, FileDialog::dialogWidth - wanted });
}

// The size, type and date read whole; the name takes the rest of the width.
void fitColumns(QFileDialog& dialog)
{
    auto* details = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
    if (!details)
        return;
    QHeaderView* header = details->header();
    // Otherwise the last column would take the spare width too, and the name should have it.
    header->setStretchLastSection(false);
    header->setSectionResizeMode(ReadableColumns::Name, QHeaderView::Stretch);
    for (const int column : { ReadableColumns::Size, ReadableColumns::Type, ReadableColumns::Modified })
        header->setSectionResizeMode(column, QHeaderView::ResizeToContents);
}

const SettingKey<QString>& folderKey(FileKind kind)
{
    // The kind's value is the index, so the entries must keep the order of FileKind, and a new
    // kind needs an entry here. The default is empty, which startFolder() passes over.
    static const SettingKey<QString> keys[] = {
        { "files.folder.other", QString() },      { "files.folder.audio", QString() },
        { "files.folder.archive", QString() },    { "files.folder.picture", QString() },
        { "files.folder.table", QString() },      { "files.folder.attachment", QString() },
        { "files.folder.download", QString() },   { "files.folder.libraryFolder", QString() },
    };
    return keys[static_cast<std::size_t>(kind)];
}

FileDialog* openDialog(QWidget* parent, const FileRequest& request)
{
    auto* dialog = new FileDialog(parent, request);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(request.multiple ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    return dialog;
}

// Turns the list that run() gives into a single answer: an empty list, as after a cancel, becomes
// no value.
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
    // Null brings the dialogs back.
    installed = chooser;
}

FileDialog::FileDialog(QWidget* parent, const FileRequest& request)
    : QFileDialog(parent)
    , kind_(request.kind)
{
    // Qt's own dialog: the desktop's speak the system's language (English under the C locale) and
    // pick files or folders, never both at once.
    setOption(QFileDialog::DontUseNativeDialog);
    // Qt takes a proxy model only for its own widget dialog, so the option above has to be set
    // first. The dialog owns the proxy as its parent.
    setProxyModel(new ReadableColumns(this));
    setWindowTitle(request.title);
    setDirectory(request.directory.isEmpty() ? startFolder(request.kind) : request.directory);
    if (!request.nameFilters.isEmpty())
        setNameFilters(request.nameFilters);
    if (!request.acceptLabel.isEmpty())
        setLabelText(QFileDialog::Accept, request.acceptLabel);
    fitPlaces(*this);
    fitColumns(*this);
    resize(dialogWidth, dialogHeight);
}

QString FileDialog::startFolder(FileKind kind)
{
    // The remembered folder comes first, then the documents folder. One that is unset or has been
    // deleted since is skipped, and the home folder is the last resort.
    for (const QString& folder : { Settings::shared().get(folderKey(kind)), AppPaths::documentsDir() }) {
        if (!folder.isEmpty() && QFileInfo(folder).isDir())
            return folder;
    }
    return QDir::homePath();
}

void FileDialog::rememberFolder() const
{
    // The folder shown when the dialog closed, kept per kind, so that choosing a picture does not
    // move the place where archives are looked for.
    Settings::shared().set(folderKey(kind_), directory().absolutePath());
}

FilesAndFoldersDialog::FilesAndFoldersDialog(QWidget* parent, const FileRequest& request)
    : FileDialog(parent, request)
{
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
            // Taking an item out shifts the rest down, so index 0 is read each time until none is
            // left. The position must be read before the item is taken, as the grid forgets it
            // then.
            while (grid->count() > 0) {
                int row, column, rowSpan, columnSpan;
                grid->getItemPosition(0, &row, &column, &rowSpan, &columnSpan);
                items.append({ grid->takeAt(0), row, column, rowSpan, columnSpan });
            }
            // A column span of -1 reaches to the right edge. What was in row 0 goes to row 1
            // below, and so on.
            grid->addWidget(message, 0, 0, 1, -1);
            for (const auto& [item, row, column, rowSpan, columnSpan] : items)
                grid->addItem(item, row + 1, column, rowSpan, columnSpan);
        }
    }
    // The dialog's own handlers run first: they disable the button for a folder alone and name
    // it "Open" while a folder is selected. Queued, this one has the last word.
    acceptLabel_ = request.acceptLabel;
    // The base constructor has set the proxy model by now. That matters, because a view gets a new
    // selection model along with a new model, and a connection made earlier would listen to the
    // old one.
    if (auto* list = findChild<QListView*>(QStringLiteral("listView")); list && list->selectionModel())
        connect(list->selectionModel(), &QItemSelectionModel::selectionChanged, this,
                &FilesAndFoldersDialog::enableAcceptForSelection, Qt::QueuedConnection);
    if (auto* name = findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
        connect(name, &QLineEdit::textChanged, this, &FilesAndFoldersDialog::enableAcceptForSelection, Qt::QueuedConnection);
}

QStringList FilesAndFoldersDialog::chosen() const
{
    // Nothing is stored when a typed name was accepted; the dialog's own result holds it then.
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
    // Stored before closing, since run() reads it afterwards. QDialog::accept() is called directly
    // because QFileDialog's version would open a selected folder instead of returning it.
    chosen_ = selected;
    QDialog::accept();
}

QStringList FilesAndFoldersDialog::selectedInView() const
{
    QStringList paths;
    const auto* list = findChild<QListView*>(QStringLiteral("listView"));
    if (!list || !list->selectionModel())
        return paths;
    // One index per row, so a file is listed once and not again for its size or date column.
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
    // The button is only ever enabled here. With nothing selected, the state the dialog chose for
    // a typed name stands.
    if (!selectedInView().isEmpty())
        button->setEnabled(true);
    if (!acceptLabel_.isEmpty())
        button->setText(acceptLabel_);
}

QCoro::Task<QStringList> DialogFileChooser::run(FileDialog* dialog)
{
    // The parent window may be destroyed during the wait and take the dialog with it; the guard
    // then turns null.
    const QPointer<FileDialog> guard(dialog);
    dialog->setWindowModality(Qt::WindowModal);
    // open() returns at once, and the event loop goes on running while the coroutine waits.
    dialog->open();
    // A named awaiter: GCC 12 destroys a braced temporary in a co_await operand twice.
    DialogClosed closed { guard.data() };
    co_await closed;
    // The dialog went away without an answer, which counts as a cancel; nothing of it may be
    // touched any more.
    if (!guard)
        co_return QStringList();
    QStringList chosen;
    if (guard->result() == QDialog::Accepted) {
        // The mixed dialog closes past QFileDialog's own accept(), so its choice has to be asked
        // for through chosen().
        const auto* mixed = qobject_cast<const FilesAndFoldersDialog*>(guard.data());
        chosen = mixed ? mixed->chosen() : guard->selectedFiles();
        // A cancelled dialog leaves the remembered folder as it was.
        guard->rememberFolder();
    }
    // The parent would otherwise keep the closed dialog until it is destroyed itself. The paths
    // have been copied out by now.
    guard->deleteLater();
    co_return chosen;
}

QCoro::Task<QStringList> DialogFileChooser::openFiles(QWidget* parent, FileRequest request)
{
    co_return co_await run(openDialog(parent, request));
}

QCoro::Task<std::optional<QString>> DialogFileChooser::chooseFolder(QWidget* parent, FileRequest request)
{
    auto* dialog = new FileDialog(parent, request);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(QFileDialog::Directory);
    // Files are hidden from the list, as they cannot be the answer.
    dialog->setOption(QFileDialog::ShowDirsOnly);
    co_return first(co_await run(dialog));
}

QCoro::Task<std::optional<QString>> DialogFileChooser::chooseSavePath(QWidget* parent, FileRequest request)
{
    auto* dialog = new FileDialog(parent, request);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    // The file to save need not exist yet.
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
    // The request is recorded even when no answer is left. With two answers queued, a third call
    // is still noted but gets an empty list, like a cancelled dialog.
    asked_.push_back({ kind, std::move(request) });
    if (answers_.empty())
        return {};
    QStringList paths = std::move(answers_.front());
    answers_.pop_front();
    return paths;
}

QCoro::Task<QStringList> ScriptedFileChooser::openFiles(QWidget*, FileRequest request)
{
    // Nothing is awaited here, so the answer is there without a trip through the event loop.
    co_return take(Kind::OpenFiles, std::move(request));
}

QCoro::Task<std::optional<QString>> ScriptedFileChooser::chooseFolder(QWidget*, FileRequest request)
{
    // Of an answer with several paths the first counts; an empty one stands for a cancel.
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
