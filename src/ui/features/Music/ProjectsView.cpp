/*
 * Shows a store's music projects as a list beside an editable card, and brings ZIP archives in as
 * new projects. The list model and the card both work on the records of one shared ModelContext:
 * edits in the card are written straight into the record, and the context's change notice redraws
 * the card. The selected id is the state that ties the two halves together; a click, a new
 * project, an import or a deletion changes it, and the list highlight and the card follow. Imports
 * run as coroutines that may outlive the screen, so they hold the store themselves and check the
 * screen again after each wait.
 */
#include "ui/features/Music/ProjectsView.h"

#include "models/Models.h"
#include "services/Music/MediaLibraryService.h"
#include "store/ModelContainer.h"
#include "store/ModelContext.h"
#include "ui/design/DesignSystem.h"
#include "ui/design/EmptyState.h"
#include "ui/design/FileChooser.h"
#include "ui/design/InterfaceTheme.h"
#include "ui/design/StatusBadge.h"
#include "ui/design/Symbols.h"
#include "ui/features/Music/AudioImport.h"
#include "ui/features/Music/LibraryImport.h"
#include "ui/features/Music/ListDetail.h"
#include "ui/features/Music/MusicWidgets.h"
#include "ui/features/Music/RecordForm.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QStackedWidget>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace zd::ui {

namespace {

// Pixel sizes shared by the painting and the size hint. The padding serves as the side margin of a
// row and as the gap between symbol, texts and badge.
constexpr int rowHeight = 58;
constexpr int rowPadding = 12;
constexpr int rowSymbol = 22;

// Translates the roles the row delegate asks for into project fields. A role without a case gives
// an invalid QVariant, which Qt reads as "no data".
QVariant describeProject(const MusicProject& project, int role)
{
    switch (role) {
    case Qt::DisplayRole:
        return project.name();
    case RecordListModel::SubtitleRole:
        return project.artist().isEmpty() ? QStringLiteral("Артист не указан") : project.artist();
    case RecordListModel::StatusRole:
        return project.status();
    default:
        return {};
    }
}

} // namespace

// Lays the row out from both ends: symbol at the left, badge at the right, texts in what remains.
// For a row 400 wide starting at 0, the area runs from 12 to 387 and the symbol from 12 to 33; a
// badge at its widest, 125, starts at 263, so the texts get 46 to 250 at most.
void ProjectRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const QColor accent = InterfaceTheme::shared().accent();
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // The returned plate colour goes on to the badge, which is painted over it.
    const QColor plate = MusicWidgets::paintRowPlate(*painter, option, 10);
    const QRect area = option.rect.adjusted(rowPadding, 0, -rowPadding, 0);
    const QRect symbol(area.left(), area.center().y() - rowSymbol / 2, rowSymbol, rowSymbol);
    // The pixmap is made for the painter's device ratio, so that it stays sharp on scaled screens.
    painter->drawPixmap(symbol, Symbols::pixmap(QStringLiteral("archivebox"), rowSymbol, accent, painter->device()->devicePixelRatioF()));

    const QString status = index.data(RecordListModel::StatusRole).toString();
    const QSize badgeSize = StatusBadge::sizeFor(status);
    // A long status may take at most a third of the row, so the name keeps its room.
    const int badgeWidth = std::min(badgeSize.width(), area.width() / 3);
    const QRect badge(area.right() - badgeWidth, area.center().y() - badgeSize.height() / 2, badgeWidth, badgeSize.height());
    StatusBadge::paint(*painter, badge, status, accent, plate);

    const QRect text(symbol.right() + rowPadding, area.top(), badge.left() - rowPadding - symbol.right() - rowPadding, area.height());
    QFont nameFont = option.font;
    nameFont.setWeight(QFont::Medium);
    MusicWidgets::paintRowTexts(*painter, text, nameFont, option.palette.color(QPalette::Text),
                                index.data(Qt::DisplayRole).toString(),
                                index.data(RecordListModel::SubtitleRole).toString());
    // The view uses one painter for its rows, so the hints, fonts and pens set here must not leak
    // into the next one.
    painter->restore();
}

QSize ProjectRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const
{
    return { option.rect.width(), rowHeight };
}

// Builds the widgets first and fills them last: showRecord() writes to the name, archive, artist,
// status and notes widgets, so they must exist before it runs or is connected to the change
// notice.
ProjectDetailView::ProjectDetailView(std::shared_ptr<MusicProject> item, ModelContext& context, std::function<void()> requestDelete,
                                     ProjectScreenEnvironment environment, QWidget* parent)
    : QScrollArea(parent)
    , item_(std::move(item))
    , environment_(std::move(environment))
{
    setObjectName(QStringLiteral("ProjectDetailView"));
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget(this);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(28, 28, 28, 28);
    column->setSpacing(20);
    column->addWidget(buildHeader(content));
    column->addWidget(buildArchive(content));
    artist_ = RecordForm::labelledField(QStringLiteral("Артист"), content);
    artist_->setObjectName(QStringLiteral("projectArtist"));
    status_ = RecordForm::labelledField(QStringLiteral("Статус"), content);
    status_->setObjectName(QStringLiteral("projectStatus"));
    column->addWidget(RecordForm::fieldGrid(QStringLiteral("Данные"),
                                            { { QStringLiteral("Артист"), artist_ }, { QStringLiteral("Статус"), status_ } }, content));
    // The callbacks below hold the record itself instead of reaching it through the card, so it
    // stays alive for as long as they do.
    const std::shared_ptr<MusicProject> owner = item_;
    links_ = new AssetLinksEditor(
        context, [owner] { return owner->isDeleted() ? std::vector<std::shared_ptr<AssetLink>>() : owner->links(); },
        [owner] { owner->appendLink(AssetLink::create(QStringLiteral("Ссылка"), QString())); }, environment_.links, content);
    column->addWidget(links_);
    notes_ = new NotesBox([owner](const QString& text) { owner->setNotes(text); }, content);
    column->addWidget(notes_);
    column->addStretch(1);
    setWidget(content);

    RecordForm::bind(artist_, [owner](const QString& text) { owner->setArtist(text); });
    RecordForm::bind(status_, [owner](const QString& text) { owner->setStatus(text); });
    connect(delete_, &QPushButton::clicked, this, [requestDelete = std::move(requestDelete)] {
        if (requestDelete)
            requestDelete();
    });
    connect(reveal_, &QPushButton::clicked, this, &ProjectDetailView::reveal);
    // Changes made elsewhere, such as an import or another edit, reach the open card through this
    // notice.
    connect(&context, &ModelContext::changed, this, &ProjectDetailView::showRecord);
    showRecord();
}

// Sets name_ and delete_; the constructor connects the delete button afterwards, so this must run
// before that.
QWidget* ProjectDetailView::buildHeader(QWidget* parent)
{
    auto* header = new QWidget(parent);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    name_ = RecordForm::titleField(QStringLiteral("Название"), 26, header);
    name_->setObjectName(QStringLiteral("projectName"));
    delete_ = RecordForm::deleteButton(header);
    delete_->setObjectName(QStringLiteral("deleteProject"));
    row->addWidget(name_, 1);
    row->addWidget(delete_);
    RecordForm::bind(name_, [this](const QString& text) { item_->setName(text); });
    return header;
}

QWidget* ProjectDetailView::buildArchive(QWidget* parent)
{
    QGroupBox* box = MusicWidgets::group(QStringLiteral("ZIP-архив проекта"), parent);
    box->setObjectName(QStringLiteral("projectArchive"));
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(4, 4, 4, 4);
    auto* symbol = new QLabel(box);
    symbol->setPixmap(Symbols::pixmap(QStringLiteral("archivebox.fill"), 22, InterfaceTheme::shared().accent(), devicePixelRatioF()));
    archive_ = new QLabel(box);
    archive_->setObjectName(QStringLiteral("projectArchiveName"));
    // A QLabel guesses the format by default; as plain text, a file named "<b>mix</b>.zip" shows
    // its name letter by letter.
    archive_->setTextFormat(Qt::PlainText);
    reveal_ = new QPushButton(QStringLiteral("Показать в файловом менеджере"), box);
    reveal_->setObjectName(QStringLiteral("revealArchive"));
    row->addWidget(symbol);
    row->addWidget(archive_, 1);
    row->addWidget(reveal_);
    return box;
}

// Copies the record into the card, at the start and after each change in the context. The links
// editor is not refreshed here, as it was given its own way to read the links.
void ProjectDetailView::showRecord()
{
    // A deleted record is not read; the card keeps its last texts until ProjectsView takes it
    // down.
    if (item_->isDeleted())
        return;
    RecordForm::showText(name_, item_->name());
    const std::optional<QString> path = item_->filePath();
    archive_->setText(path ? QFileInfo(*path).fileName() : QStringLiteral("Архив не прикреплён"));
    // Without an archive there is no folder to open, so the button is hidden.
    reveal_->setVisible(path.has_value());
    RecordForm::showText(artist_, item_->artist());
    RecordForm::showText(status_, item_->status());
    notes_->showNotes(item_->notes());
}

void ProjectDetailView::reveal()
{
    const std::optional<QString> path = item_->filePath();
    if (!path)
        return;
    // Whether the archive is still there is the file manager's to show.
    const QString folder = QFileInfo(*path).absolutePath();
    // A supplied opener replaces the desktop's, which lets a caller observe the folder without
    // starting a file manager.
    if (environment_.openFolder)
        environment_.openFolder(folder);
    else
        QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}

// context_ refers into the container, so store_ has to be initialised first; the declaration order
// in the class ensures that. The initialisers read store_ and not the parameter, which has been
// moved from by then.
ProjectsView::ProjectsView(std::shared_ptr<ModelContainer> store, Environment environment, QWidget* parent)
    : QWidget(parent)
    , store_(std::move(store))
    , context_(store_->mainContext())
    , environment_(std::move(environment))
    , model_(new ProjectListModel(context_, describeProject, this))
{
    setObjectName(QStringLiteral("ProjectsView"));
    // Fills in the default once, so importFiles() can pass the generation on without testing it.
    if (!environment_.generation)
        environment_.generation = unchangingGeneration();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(buildToolbar());
    importStatus_ = AudioImport::statusLine(this);
    column->addWidget(importStatus_);
    column->addWidget(MusicWidgets::hairline(Qt::Horizontal, this));
    auto* split = new QHBoxLayout;
    split->setContentsMargins(0, 0, 0, 0);
    split->setSpacing(0);
    // Needs model_, and sets left_, list_ and selection_, which the reload handler below uses.
    QWidget* left = buildList();
    MusicWidgets::takeHalf(left);
    split->addWidget(left);
    split->addWidget(MusicWidgets::hairline(Qt::Vertical, this));
    noSelection_ = new EmptyState(QStringLiteral("sidebar.right"), QStringLiteral("Выберите проект"),
                                  QStringLiteral("Откройте карточку проекта."), {});
    noSelection_->setObjectName(QStringLiteral("noProjectSelected"));
    right_ = new DetailColumn(noSelection_, this);
    right_->setObjectName(QStringLiteral("projectDetailColumn"));
    MusicWidgets::takeHalf(right_);
    split->addWidget(right_);
    column->addLayout(split, 1);

    // Runs after each reload of the rows. A selection whose row is gone is cleared first, then the
    // highlight is set again; this is also when a project shown by open() before it had a row gets
    // its highlight.
    connect(model_, &RecordListModel::reloaded, this, [this] {
        // A deleted project leaves no card behind, whoever deleted it.
        if (selected_ && model_->rowOf(*selected_) < 0)
            select(std::nullopt);
        showLists();
        selection_->follow(selected_);
    });
    showLists();
}

// The cast gives null when the column holds no project card, and callers test for that.
ProjectDetailView* ProjectsView::detail() const
{
    return qobject_cast<ProjectDetailView*>(right_->detail());
}

QWidget* ProjectsView::buildToolbar()
{
    auto* bar = new QWidget(this);
    QHBoxLayout* row = MusicWidgets::navigationBar(bar, QStringLiteral("Проекты"));
    newProject_ = MusicWidgets::toolbarButton(QStringLiteral("plus"), QStringLiteral("Новый проект"), "newProject", bar);
    import_ = MusicWidgets::toolbarButton(QStringLiteral("square.and.arrow.down"), QStringLiteral("Импорт ZIP"), "importProjects", bar);
    importBusy_ = new BusyButton(import_);
    row->addWidget(newProject_);
    row->addWidget(import_);
    connect(newProject_, &QPushButton::clicked, this, &ProjectsView::addProject);
    // The returned task is dropped on purpose of no wait: a QCoro::Task starts at once and runs on
    // after its handle is gone.
    connect(import_, &QPushButton::clicked, this, [this] { chooseArchives(); });
    return bar;
}

// Stacks the empty state and the list in one column; showLists() picks which is visible.
QWidget* ProjectsView::buildList()
{
    left_ = new QStackedWidget(this);
    left_->setObjectName(QStringLiteral("projectListColumn"));
    emptyList_ = new EmptyState(QStringLiteral("archivebox"), QStringLiteral("Добавьте первый проект"),
                                QStringLiteral("Импортируйте проект ZIP-архивом."), [this] { chooseArchives(); }, left_);
    emptyList_->setObjectName(QStringLiteral("noProjects"));
    list_ = new QListView(left_);
    list_->setObjectName(QStringLiteral("projectList"));
    list_->setModel(model_);
    list_->setItemDelegate(new ProjectRowDelegate(list_));
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    // Lets the view measure one row and use it for the rest, which holds because sizeHint() gives
    // a fixed height.
    list_->setUniformItemSizes(true);
    list_->setFrameShape(QFrame::NoFrame);
    list_->setContextMenuPolicy(Qt::CustomContextMenu);
    left_->addWidget(emptyList_);
    left_->addWidget(list_);
    // Joins the view's highlight to selected_: the first callback finds the row of an id, the
    // second passes a picked id to select().
    selection_ = new ListSelection(*list_, RecordListModel::IdRole, [this](const QUuid& id) { return model_->rowOf(id); },
                                   [this](const QUuid& id) { select(id); });
    connect(list_, &QListView::customContextMenuRequested, this, [this](const QPoint& position) {
        // The position is in viewport coordinates, hence the mapping. popup() returns at once, and
        // the menu deletes itself on closing.
        if (QMenu* menu = rowMenu(position))
            menu->popup(list_->viewport()->mapToGlobal(position));
    });
    return left_;
}

void ProjectsView::showLists()
{
    left_->setCurrentWidget(model_->rowCount() == 0 ? static_cast<QWidget*>(emptyList_) : list_);
}

// Changes the selection by id, with nullopt for none. selected_ is set before the highlight moves,
// so a call coming back with the same id ends at the first test.
void ProjectsView::select(const std::optional<QUuid>& id)
{
    if (id == selected_)
        return;
    selected_ = id;
    selection_->follow(selected_);
    showDetail(id ? model_->recordAt(model_->rowOf(*id)) : nullptr);
}

// Takes the record itself where select() looks it up by row, since a project just inserted may
// have no row yet.
void ProjectsView::open(const std::shared_ptr<MusicProject>& project)
{
    // The list shows a new project with the store's next change notice; its card opens at once.
    selected_ = project->id();
    selection_->follow(selected_);
    showDetail(project);
}

void ProjectsView::showDetail(const std::shared_ptr<MusicProject>& project)
{
    // Keeps the existing card for the same project, so its cursor and scroll position survive.
    if (detail() && project && detail()->item() == project)
        return;
    if (!project) {
        right_->setDetail(nullptr);
        return;
    }
    // The card's delete callback holds the project weakly: it does not prolong the record's life
    // and does nothing once the record is gone.
    const std::weak_ptr<MusicProject> weak = project;
    right_->setDetail(new ProjectDetailView(project, context_, [this, weak] {
        if (const auto asked = weak.lock())
            askToDelete(asked);
    }, environment_));
}

void ProjectsView::addProject()
{
    auto project = MusicProject::create(QStringLiteral("Новый проект"), std::nullopt);
    context_.insert(project);
    open(project);
}

// The id's first eight digits keep projects of the same name in separate folders. A project whose
// safe name is "Demo" and whose id starts with 3f2a9c10 goes to "Projects/Demo-3F2A9C10".
QString ProjectsView::projectFolder(const QString& libraryRoot, const MusicProject& project)
{
    const QString prefix = project.id().toString(QUuid::WithoutBraces).toUpper().left(8);
    return QDir(libraryRoot).filePath(QStringLiteral("Projects/") + MediaLibraryService::safe(project.name()) + u'-' + prefix);
}

QCoro::Task<> ProjectsView::chooseArchives()
{
    const QPointer<ProjectsView> self(this);
    // The last argument answers true when the screen is gone or an import is already running.
    QCoro::Task<QStringList> picking =
        LibraryImport::pick(this, QStringLiteral("Импорт ZIP"), QStringList { QStringLiteral("ZIP (*.zip)") }, FileKind::Archive, [self] { return !self || self->importing(); });
    const QStringList paths = co_await picking;
    // The screen may have been destroyed while the dialog was open, so self is tested before any
    // member is used; an empty list means there is nothing to import.
    if (!self || paths.isEmpty())
        co_return;
    QCoro::Task<> importing = self->importFiles(paths);
    co_await importing;
}

bool ProjectsView::importing() const
{
    return importBusy_->busy();
}

// The paths come by value because the coroutine outlives the call; a reference could dangle after
// the first wait.
QCoro::Task<> ProjectsView::importFiles(QStringList paths)
{
    // The copies take their time off the GUI thread; the screen may go meanwhile (another
    // section), the store and the account's generation stay with the import.
    const QPointer<ProjectsView> self(this);
    const std::shared_ptr<ModelContainer> store = store_;
    const QString library = MediaLibraryService::rootPath();
    // The two vectors run in parallel: planned[i] is the copy for projects[i]. The projects are
    // made before copying because the folder name needs their id, but they enter the store only in
    // land.
    std::vector<std::shared_ptr<MusicProject>> projects;
    std::vector<LibraryImport::Planned> planned;
    for (const QString& path : paths) {
        projects.push_back(MusicProject::create(MusicWidgets::nameWithoutExtension(path), std::nullopt));
        planned.push_back({ path, projectFolder(library, *projects.back()) });
    }
    importBusy_->setBusy(true);
    // A shared cell carries the last landed project out of the callback; it stays null when
    // nothing lands.
    auto last = std::make_shared<std::shared_ptr<MusicProject>>();
    // Captures no screen, so it can finish after the view is destroyed. With three paths of which
    // the second fails, the copies carry indexes 0 and 2; projects 0 and 2 are inserted and
    // projects[1] is simply dropped.
    const auto land = [store, projects, last](const std::vector<LibraryImport::Copied>& copied) {
        ModelContext& context = store->mainContext();
        for (const LibraryImport::Copied& file : copied) {
            const std::shared_ptr<MusicProject>& project = projects[file.index];
            // The path is set before the insert, so the record enters the context complete.
            project->setFilePath(file.copy);
            context.insert(project);
            *last = project;
        }
        LibraryImport::saveLanded(context);
    };
    QCoro::Task<LibraryImport::Copies> bringing =
        LibraryImport::bring(library, std::move(planned), LibraryImport::Check::none, environment_.generation, land);
    const LibraryImport::Copies copies = co_await bringing;
    // From here on, members are reached through self, as this may no longer exist; projects
    // already landed stay in the store.
    if (!self)
        co_return;
    self->importBusy_->setBusy(false);
    // An archive the library could not take is named with its reason.
    AudioImport::say(self->importStatus_, LibraryImport::notBroughtText(copies));
    if (*last)
        self->open(*last);
}

// Gives null where there is no record, such as the empty space below the last row, and then no
// menu opens.
QMenu* ProjectsView::rowMenu(const QPoint& position)
{
    const std::shared_ptr<MusicProject> project = model_->recordAt(list_->indexAt(position).row());
    if (!project)
        return nullptr;
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // The action holds the project itself, not its row, so a reload while the menu is open cannot
    // redirect the deletion to another record.
    connect(menu->addAction(QStringLiteral("Удалить проект")), &QAction::triggered, this, [this, project] { askToDelete(project); });
    return menu;
}

// The row menu and the card's button both end here. The last callback clears the selection only if
// the project asked about is the selected one, so deleting another row leaves the open card alone.
void ProjectsView::askToDelete(const std::shared_ptr<MusicProject>& project)
{
    deletion_.ask(project, MusicWidgets::deleteConfirmation(window(), deleteTitle, deleteMessage, deleteConfirm), this,
                  context_, [this](const MusicProject& asked) {
                      if (selected_ == asked.id())
                          select(std::nullopt);
                  });
}

} // namespace zd::ui
