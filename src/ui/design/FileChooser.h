#pragma once

#include <QCoro/QCoroTask>
#include <QFileDialog>
#include <QString>
#include <QStringList>

#include <deque>
#include <optional>
#include <vector>

class QWidget;

namespace zd::ui {

// What a choice picks. The dialog of each kind opens in the folder the last choice of that kind
// was made in (the Documents folder the first time), where the user keeps such files.
enum class FileKind { Other, Audio, Archive, Picture, Table, Attachment, Download, LibraryFolder };

// What a file choice asks for. Unused fields are ignored by the kinds that have no use for them.
struct FileRequest {
    QString title;
    FileKind kind = FileKind::Other;
    // Qt name filters, for example "Аудио (*.wav *.mp3)"; the first is selected. Empty: any file.
    QStringList nameFilters;
    // Several items may be chosen (open kinds only).
    bool multiple = false;
    // The folder the dialog starts in; empty: where the last choice of its kind was made.
    QString directory;
    // The file name a save dialog proposes.
    QString suggestedName;
    // The accept button's label; empty: the dialog's own.
    QString acceptLabel;
    // A line shown inside the dialog above its controls (files and folders only).
    QString message;
};

// The one way screens ask the user for files, folders and save destinations. Every choice is a
// coroutine that ends with the chosen absolute paths, or with nothing when the user cancels; a
// screen keeps a QPointer to itself across the co_await, since it may be gone when the user
// answers. Tests install a ScriptedFileChooser with setShared() and hand in paths instead.
class FileChooser {
public:
    enum class Kind { OpenFiles, Folder, SavePath, FilesAndFolders };

    virtual ~FileChooser() = default;

    // One existing file, or several with `multiple`.
    virtual QCoro::Task<QStringList> openFiles(QWidget* parent, FileRequest request) = 0;
    virtual QCoro::Task<std::optional<QString>> chooseFolder(QWidget* parent, FileRequest request) = 0;
    // Where to write a new file; an existing file is only chosen after the dialog's own question.
    virtual QCoro::Task<std::optional<QString>> chooseSavePath(QWidget* parent, FileRequest request) = 0;
    // Files and folders together, several at once.
    virtual QCoro::Task<QStringList> openFilesAndFolders(QWidget* parent, FileRequest request) = 0;

    // The chooser of the process: dialogs, unless a test installed another.
    static FileChooser& shared();
    // Installs a chooser the caller keeps alive; null restores the dialogs.
    static void setShared(FileChooser* chooser);
};

// The file dialog every choice shows: Qt's own, so that it speaks the application's Russian
// whatever the system's locale, sized so that its columns read whole, its sizes and dates written
// as the rest of the application writes them.
class FileDialog : public QFileDialog {
    Q_OBJECT
public:
    static constexpr int dialogWidth = 900;
    static constexpr int dialogHeight = 560;

    FileDialog(QWidget* parent, const FileRequest& request);

    // Where a dialog for `kind` opens: the folder the last choice of that kind was made in, while
    // it is there; else the Documents folder; else the home folder.
    static QString startFolder(FileKind kind);
    // Remembers the folder this dialog showed when it was accepted, for the next of its kind.
    void rememberFolder() const;

private:
    FileKind kind_;
};

// Qt's own open dialog, taught to accept folders beside files: "accept" takes whatever is
// selected in its list, files and folders alike; a double click still opens a folder.
class FilesAndFoldersDialog : public FileDialog {
    Q_OBJECT
public:
    FilesAndFoldersDialog(QWidget* parent, const FileRequest& request);

    // The accepted paths, in the order they were selected.
    QStringList chosen() const;

public Q_SLOTS:
    void accept() override;

private:
    QStringList selectedInView() const;
    void enableAcceptForSelection();

    QString acceptLabel_;
    QStringList chosen_;
};

// The choices through FileDialog.
class DialogFileChooser : public FileChooser {
public:
    QCoro::Task<QStringList> openFiles(QWidget* parent, FileRequest request) override;
    QCoro::Task<std::optional<QString>> chooseFolder(QWidget* parent, FileRequest request) override;
    QCoro::Task<std::optional<QString>> chooseSavePath(QWidget* parent, FileRequest request) override;
    QCoro::Task<QStringList> openFilesAndFolders(QWidget* parent, FileRequest request) override;

private:
    // Opens the dialog window-modally and waits until it closes or goes away with its parent.
    static QCoro::Task<QStringList> run(FileDialog* dialog);
};

// Answers each choice with the next scripted answer, in order, and records what was asked.
// With no answer left a choice is cancelled. Installed by tests through FileChooser::setShared().
class ScriptedFileChooser : public FileChooser {
public:
    struct Asked {
        Kind kind;
        FileRequest request;
    };

    // The next choice picks these paths (an empty list cancels it).
    void answer(QStringList paths) { answers_.push_back(std::move(paths)); }
    void cancelNext() { answers_.push_back({}); }
    const std::vector<Asked>& asked() const { return asked_; }
    qsizetype pending() const { return static_cast<qsizetype>(answers_.size()); }

    QCoro::Task<QStringList> openFiles(QWidget* parent, FileRequest request) override;
    QCoro::Task<std::optional<QString>> chooseFolder(QWidget* parent, FileRequest request) override;
    QCoro::Task<std::optional<QString>> chooseSavePath(QWidget* parent, FileRequest request) override;
    QCoro::Task<QStringList> openFilesAndFolders(QWidget* parent, FileRequest request) override;

private:
    QStringList take(Kind kind, FileRequest request);

    std::deque<QStringList> answers_;
    std::vector<Asked> asked_;
};

} // namespace zd::ui
