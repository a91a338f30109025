/*
 * Shows the folder of the music library and lets the user open it or choose another. Each time the
 * page is shown it asks for the current root and puts it in the path label. Choosing a folder runs
 * a coroutine that waits for the shared chooser and then returns to the view, which adopts the
 * folder and shows either the resulting path or the error text. folderChangeFinished closes that
 * sequence, whatever its outcome.
 */
#include "ui/features/Settings/LibraryFilesView.h"

#include "base/Error.h"
#include "services/Music/LibraryFolder.h"
#include "services/Music/MediaLibraryService.h"
#include "ui/design/DesignSystem.h"
#include "ui/design/ElidedLabel.h"
#include "ui/design/FileChooser.h"
#include "ui/design/InterfaceTheme.h"
#include "ui/design/PrimaryButtonStyle.h"
#include "ui/design/Symbols.h"

#include <QCoro/QCoroTask>
#include <QDesktopServices>
#include <QFontDatabase>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QUrl>
#include <QVBoxLayout>

namespace zd::ui {

namespace {

QLabel* centredText(const QString& text, QWidget* parent, const QString& name = {})
{
    auto* label = new QLabel(text, parent);
    // Error texts pass through such a label, and any markup characters in them are to appear as
    // they are.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignCenter);
    label->setObjectName(name);
    return label;
}

void paintText(QLabel* label, const QColor& colour)
{
    // Starts from the label's own palette, so the other colour roles stay as they were.
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
}

// The chooser's answer may come after the screen went; only a screen that still exists adopts it.
QCoro::Task<> chooseAndAdopt(QPointer<LibraryFilesView> view, std::function<void(LibraryFilesView*, std::optional<QString>)> finish)
{
    // Lives in the coroutine's frame and so remains valid while the chooser is open.
    FileRequest request;
    request.title = QStringLiteral("Изменить папку библиотеки");
    request.kind = FileKind::LibraryFolder;
    request.acceptLabel = QStringLiteral("Выбрать папку");
    // The coroutine suspends here and control goes back to the event loop. The view may be
    // destroyed meanwhile; the QPointer is then null, and the check below drops the answer.
    const std::optional<QString> chosen = co_await FileChooser::shared().chooseFolder(view, request);
    if (view)
        finish(view, chosen);
}

} // namespace

LibraryFilesView::LibraryFilesView(QWidget* parent)
    : LibraryFilesView(parent, {})
{
}

LibraryFilesView::LibraryFilesView(QWidget* parent, Environment environment)
    : QWidget(parent)
    , environment_(std::move(environment))
{
    setObjectName(QStringLiteral("libraryFilesView"));
    setWindowTitle(QStringLiteral("Файлы"));
    // A window too low for the column scrolls it rather than squeezing its texts.
    auto* content = new QWidget();
    content->setObjectName(QStringLiteral("libraryFilesContent"));
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("libraryFilesScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    // Gives the scroll area ownership of content, which was created without a parent.
    scroll->setWidget(content);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scroll);
    // The widgets below name the view as their parent, but this layout belongs to content and
    // makes them children of content when they are added. That is why they scroll with it.
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(32, 32, 32, 32);
    column->setSpacing(22);
    // Together with the stretch at the end, it centres the column vertically in a tall window.
    column->addStretch(1);

    auto* symbol = new SymbolImage(QStringLiteral("externaldrive.fill"), 54, this);
    symbol->setColor(InterfaceTheme::shared().accent());
    // With symbol as the context object the connection ends when symbol is destroyed, so the
    // captured pointer is not used after that.
    connect(&InterfaceTheme::shared(), &InterfaceTheme::nameChanged, symbol,
            [symbol] { symbol->setColor(InterfaceTheme::shared().accent()); });
    column->addWidget(symbol, 0, Qt::AlignHCenter);

    auto* title = centredText(QStringLiteral("Локальная музыкальная библиотека"), this, QStringLiteral("title"));
    title->setFont(DS::font(30, QFont::Bold));
    column->addWidget(title);
    auto* lead = centredText(QStringLiteral("Все новые импорты копируются сюда и остаются доступными независимо от исходных файлов."), this);
    paintText(lead, DS::secondaryText());
    column->addWidget(lead);

    // A long path keeps its first and last folders on one line; the tool tip holds all of it.
    pathLabel_ = new ElidedLabel(path_, Qt::ElideMiddle, this);
    // Starts with initialPath; the first show replaces it with the resolved root.
    pathLabel_->setObjectName(QStringLiteral("path"));
    pathLabel_->setAlignment(Qt::AlignCenter);
    pathLabel_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    pathLabel_->setStyleSheet(QStringLiteral("QLabel { background: rgba(116,116,128,0.12); border-radius: 10px; padding: 12px; }"));
    column->addWidget(pathLabel_, 0, Qt::AlignHCenter);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* open = new QPushButton(Symbols::tintedIcon(QStringLiteral("folder"), Qt::white), QStringLiteral("Открыть в файловом менеджере"), this);
    open->setObjectName(QStringLiteral("openInFinder"));
    PrimaryButtonStyle::apply(open);
    connect(open, &QPushButton::clicked, this, &LibraryFilesView::openLibraryFolder);
    buttons->addWidget(open);
    auto* change = new QPushButton(QStringLiteral("Изменить папку библиотеки"), this);
    change->setObjectName(QStringLiteral("changeFolder"));
    connect(change, &QPushButton::clicked, this, &LibraryFilesView::changeFolder);
    buttons->addWidget(change);
    buttons->addStretch(1);
    column->addLayout(buttons);

    auto* note = centredText(QStringLiteral("Новые файлы будут импортироваться в выбранную папку. Ранее добавленная музыка останется "
                                            "доступна из прежней папки."),
                             this);
    note->setFont(DS::captionFont());
    note->setMaximumWidth(520);
    paintText(note, DS::secondaryText());
    // Centred by the room beside it: a wrapped label aligned in its cell is given the width of its
    // size hint but the height of its lines at the whole cell's width, and loses its last lines.
    auto* noteRow = new QHBoxLayout;
    noteRow->addStretch(1);
    // The weights 1, 100 and 1 give the note nearly the whole row while it is narrow: about 500 of
    // 510. Once the note reaches its maximum of 520, the rest goes to the sides, about 140 each in
    // a row 800 wide.
    noteRow->addWidget(note, 100);
    noteRow->addStretch(1);
    column->addLayout(noteRow);

    errorLabel_ = centredText(QString(), this, QStringLiteral("folderError"));
    paintText(errorLabel_, DS::warningText());
    // A hidden label takes no room in the column; setFolderError shows it when there is a text.
    errorLabel_->setVisible(false);
    column->addWidget(errorLabel_);

    auto* structure = new QGroupBox(QStringLiteral("Структура"), this);
    structure->setObjectName(QStringLiteral("structure"));
    structure->setMaximumWidth(520);
    auto* structureLayout = new QVBoxLayout(structure);
    auto* layoutText = new QLabel(QStringLiteral("Beats / каждый бит отдельно\nLoops / все лупы\nProjects / ZIP-проекты\n"
                                                 "Drum Kits / Archives + Workspaces"),
                                  structure);
    layoutText->setTextFormat(Qt::PlainText);
    structureLayout->addWidget(layoutText);
    column->addWidget(structure, 0, Qt::AlignHCenter);
    column->addStretch(1);
}

// The root is read on each show and not in the constructor, so a root changed while the page was
// hidden is picked up.
void LibraryFilesView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    resolvePath();
}

// Failures of resolving the root for display are not the user's concern here: the path stays.
void LibraryFilesView::resolvePath()
{
    try {
        // The root is worked out before setPath runs, so an exception leaves both the field and
        // the label untouched.
        setPath(MediaLibraryService::root());
    } catch (const std::exception&) {
    }
}

// Asks for the root anew instead of using path_, which may still be the initial text: its "~" is a
// notation for the reader and would not be expanded in a file URL.
void LibraryFilesView::openLibraryFolder()
{
    QString root;
    try {
        root = MediaLibraryService::root();
    } catch (const std::exception&) {
        return;
    }
    if (environment_.openFolder)
        environment_.openFolder(root);
    else
        QDesktopServices::openUrl(QUrl::fromLocalFile(root));
}

// Returns while the chooser is still open; callers learn of the end from folderChangeFinished. The
// returned task is dropped on purpose: a QCoro task starts at once and runs on without its Task
// object.
void LibraryFilesView::changeFolder()
{
    chooseAndAdopt(this, [](LibraryFilesView* view, std::optional<QString> chosen) {
        // No value or an empty one counts as no choice: the path stays, and so does an error
        // message from an earlier attempt.
        if (chosen && !chosen->isEmpty())
            view->adopt(*chosen);
        // Emitted after adopt, so a listener finds path() and folderError() already up to date.
        // adopt turns standard exceptions into the error text, so a refused folder gets here too.
        Q_EMIT view->folderChangeFinished();
    });
}

void LibraryFilesView::adopt(const QString& folder)
{
    try {
        // The label shows the path that change returns, not the one chosen. If change throws, the
        // old path stays, and the old message is replaced in the handler.
        setPath(LibraryFolder::change(folder));
        setFolderError(QString());
    } catch (const std::exception& error) {
        setFolderError(describe(error));
    }
}

void LibraryFilesView::setPath(const QString& path)
{
    path_ = path;
    pathLabel_->setText(path);
}

// Keeps the stored text, the label and its visibility together; an empty text means no error and
// hides the label.
void LibraryFilesView::setFolderError(const QString& error)
{
    folderError_ = error;
    errorLabel_->setText(error);
    errorLabel_->setVisible(!error.isEmpty());
}

} // namespace zd::ui
