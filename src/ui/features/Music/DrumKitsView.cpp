/*
 * Shows the drum kits as a grid of cards, brings new ones in from ZIP archives and opens one kit
 * at a time in a modal sheet. The list model drives the page: its reloads refresh the count,
 * switch between the empty state and the grid, and close the sheet of a kit that has gone. An
 * import runs as a coroutine that unpacks the archive, builds the records from the producer
 * profile, saves them and then opens the new kit. The optional id of the open kit and the sheet
 * pointer are shared by opening, closing and deleting, so they must change together.
 */
#include "ui/features/Music/DrumKitsView.h"

#include "base/Error.h"
#include "core/ProducerProfile.h"
#include "models/Models.h"
#include "services/Music/DrumKitArchiveService.h"
#include "services/Plural.h"
#include "store/ModelContainer.h"
#include "store/ModelContext.h"
#include "ui/design/CardGrid.h"
#include "ui/design/BackgroundWork.h"
#include "ui/design/DesignSystem.h"
#include "ui/design/EmptyState.h"
#include "ui/design/FileChooser.h"
#include "ui/design/LibraryHero.h"
#include "ui/design/PrimaryButtonStyle.h"
#include "ui/design/SheetPlacement.h"
#include "ui/design/Symbols.h"
#include "ui/features/Music/DrumKitCovers.h"
#include "ui/features/Music/DrumKitGrid.h"
#include "ui/features/Music/DrumKitWorkspaceView.h"
#include "ui/features/Music/MusicWidgets.h"

#include <QCoro/QCoroFuture>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace zd::ui {

namespace {

// Widths of the card alone. The grid is given them with kCardSpacing added, so 270 and 420 become
// cells of 290 and 440.
constexpr int kMinimumCard = 270;
constexpr int kMaximumCard = 420;
constexpr int kCardSpacing = 20;

} // namespace

DrumKitSheet::DrumKitSheet(std::shared_ptr<DrumKit> kit, ModelContext& context, std::function<void()> requestDelete,
                           Generation generation, QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("DrumKitSheet"));
    setWindowTitle(QStringLiteral("Рабочая область драм-кита"));
    setMinimumSize(860, 620);
    resize(1000, SheetPlacement::largestSheet.height());
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* header = new QHBoxLayout;
    header->setContentsMargins(20, 20, 20, 20);
    auto* title = new QLabel(QStringLiteral("Рабочая область драм-кита"), this);
    title->setFont(DS::font(15, QFont::DemiBold));
    header->addWidget(title);
    header->addStretch(1);
    done_ = new QPushButton(QStringLiteral("Готово"), this);
    done_->setObjectName(QStringLiteral("sheetDone"));
    header->addWidget(done_);
    column->addLayout(header);
    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    column->addWidget(line);
    // The kit, the callback and the generation are moved away here, so nothing below may use them.
    // The context is passed by reference and has to outlive the sheet.
    workspace_ = new DrumKitWorkspaceView(std::move(kit), context, std::move(requestDelete), std::move(generation), this);
    column->addWidget(workspace_, 1);
    // Accepting emits finished, which is how DrumKitsView learns that no kit is open any more.
    connect(done_, &QPushButton::clicked, this, &QDialog::accept);
}

// The context is taken from store_, and members are initialised in declaration order, so store_
// has to be declared before context_.
DrumKitsView::DrumKitsView(std::shared_ptr<ModelContainer> store, Environment environment, QWidget* parent)
    : QWidget(parent)
    , store_(std::move(store))
    , context_(store_->mainContext())
    , environment_(std::move(environment))
{
    setObjectName(QStringLiteral("DrumKitsView"));
    // importArchive calls the generation without checking it, and calling an empty std::function
    // throws, so a missing one is replaced before anything can use it.
    if (!environment_.generation)
        environment_.generation = unchangingGeneration();
    // Created before the header, because the hero reads its first count from the model.
    model_ = new DrumKitListModel(context_, this);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(28, 28, 28, 28);
    column->setSpacing(24);
    auto* header = new QHBoxLayout;
    // The three noun forms follow Russian plurals: 1 набор, 2 набора, 5 наборов.
    hero_ = new LibraryHero(QStringLiteral("Твой звук. Твои наборы."),
                            QStringLiteral("Собирай ударные, редактируй сэмплы и выпускай готовые киты."),
                            QStringLiteral("square.grid.3x3.fill"), model_->rowCount(),
                            PluralForms { QStringLiteral("набор"), QStringLiteral("набора"), QStringLiteral("наборов") }, this);
    header->addWidget(hero_, 1);
    import_ = new QPushButton(Symbols::icon(QStringLiteral("plus")), QStringLiteral("Импорт ZIP"), this);
    import_->setObjectName(QStringLiteral("importZip"));
    PrimaryButtonStyle::apply(import_);
    header->addWidget(import_, 0, Qt::AlignTop);
    column->addLayout(header);

    content_ = new QStackedWidget(this);
    // The returned task is dropped, which does not cancel it: a QCoro task starts at once and runs
    // on by itself.
    empty_ = new EmptyState(QStringLiteral("square.grid.3x3.fill"), QStringLiteral("Добавь свой первый набор"),
                            QStringLiteral("Импортируй ZIP — структура папок и сэмплы останутся на месте."),
                            [this] { chooseArchive(); }, content_);
    empty_->setMinimumHeight(300);
    // A cell is a card and the spacing around it.
    grid_ = new CardGrid({ kMinimumCard + kCardSpacing, kMaximumCard + kCardSpacing,
                           DrumKitCardDelegate::cardHeight + kCardSpacing },
                         content_);
    grid_->setObjectName(QStringLiteral("drumKitGrid"));
    grid_->setModel(model_);
    grid_->setItemDelegate(new DrumKitCardDelegate(grid_));
    // A cover read on the picture thread shows as soon as it is there.
    connect(&DrumKitCovers::Shelf::shared(), &DrumKitCovers::Shelf::ready, grid_->viewport(), qOverload<>(&QWidget::update));
    // Cards are never selected; opening relies on the clicked signal, which the view emits
    // regardless of selection.
    grid_->setSelectionMode(QAbstractItemView::NoSelection);
    grid_->setMouseTracking(true);
    grid_->setContextMenuPolicy(Qt::CustomContextMenu);
    content_->addWidget(empty_);
    content_->addWidget(grid_);
    column->addWidget(content_, 1);

    // The overlay is a child of the view but in no layout, so it can float over the content;
    // placeOverlay has to position it by hand.
    overlay_ = new QFrame(this);
    overlay_->setObjectName(QStringLiteral("importOverlay"));
    overlay_->setStyleSheet(QStringLiteral("#importOverlay { background: rgba(245,245,247,235); border-radius: 14px; }"));
    auto* overlayColumn = new QVBoxLayout(overlay_);
    overlayColumn->setContentsMargins(24, 24, 24, 24);
    auto* spinner = new QProgressBar(overlay_);
    // Equal minimum and maximum turn the bar into a busy indicator, as no progress figure is
    // available here.
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    overlayColumn->addWidget(spinner);
    overlayColumn->addWidget(new QLabel(QStringLiteral("Распаковка архива…"), overlay_), 0, Qt::AlignHCenter);
    overlay_->hide();

    connect(import_, &QPushButton::clicked, this, [this] { chooseArchive(); });
    connect(grid_, &QListView::clicked, this, [this](const QModelIndex& index) {
        if (const auto kit = model_->kitAt(index.row()))
            openKit(kit);
    });
    connect(grid_, &QListView::customContextMenuRequested, this, &DrumKitsView::showCardMenu);
    connect(model_, &DrumKitListModel::reloaded, this, &DrumKitsView::showLists);
    // The model may already hold rows, so the first page is chosen now instead of waiting for a
    // reload.
    showLists();
}

void DrumKitsView::showLists()
{
    hero_->setCount(model_->rowCount());
    // The two pages are of unrelated pointer types, so one is cast to QWidget* to give the
    // conditional a common type.
    content_->setCurrentWidget(model_->rowCount() == 0 ? static_cast<QWidget*>(empty_) : grid_);
    // The open kit went away (a sync, another screen): its sheet goes with it.
    if (selected_ && !model_->kit(*selected_))
        closeKit();
}

void DrumKitsView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeOverlay();
}

// Sizes the overlay to its contents, at least 260 wide, and centres it. In a view 1000 wide, a 260
// overlay lands at x = (1000 - 260) / 2 = 370. It runs on every resize and when an import starts.
void DrumKitsView::placeOverlay()
{
    overlay_->adjustSize();
    overlay_->resize(std::max(overlay_->width(), 260), overlay_->height());
    overlay_->move((width() - overlay_->width()) / 2, (height() - overlay_->height()) / 2);
}

// The view can be destroyed while the file dialog is open, hence the guarded pointer checked after
// the wait. A cancelled dialog gives an empty list and nothing happens; otherwise only the first
// file is imported.
QCoro::Task<> DrumKitsView::chooseArchive()
{
    const QPointer<DrumKitsView> self(this);
    FileRequest request;
    request.title = QStringLiteral("Импорт ZIP");
    request.kind = FileKind::Archive;
    request.nameFilters = { QStringLiteral("ZIP (*.zip)") };
    const QStringList chosen = co_await FileChooser::shared().openFiles(this, request);
    if (self && !chosen.isEmpty())
        co_await self->importArchive(chosen.first());
}

// Fills a kit and its samples from the unpacked files and the current producer profile, and
// inserts the kit into the context. It does not save; the caller does. An archive without files
// gives a kit without samples.
std::shared_ptr<DrumKit> DrumKitsView::createKit(ModelContext& context, const QString& archive, const QUuid& kitID,
                                                 const DrumKitImport& imported)
{
    const ProducerIdentity profile = ProducerIdentity::current();
    const QString copyright = profile.copyrightLine();
    // Only the last suffix is dropped: "Kit.v2.zip" becomes "Kit.v2".
    auto kit = DrumKit::create(QFileInfo(archive).completeBaseName());
    // The id must be the one the archive service was given for the unpacking, so it replaces
    // whatever create() set.
    kit->setId(kitID);
    kit->setWorkspacePath(imported.workspace);
    kit->setSourceArchivePath(imported.sourceCopy);
    kit->setCopyrightOwner(profile.producerName);
    kit->setComposer(profile.legalName);
    kit->setPublisher(profile.studio);
    kit->setContactEmail(profile.email);
    kit->setLicenseURL(profile.website);
    context.insert(kit);
    for (const ImportedDrumFile& file : imported.files) {
        auto sample = DrumSample::create(file.name, file.path, nullptr);
        sample->setRelativePath(file.relativePath);
        sample->setCategory(file.category);
        sample->setArtist(profile.producerName);
        sample->setProducer(profile.producerName);
        sample->setComposer(profile.legalName);
        sample->setPublisher(profile.studio);
        sample->setContactEmail(profile.email);
        sample->setInstagram(profile.instagram);
        sample->setTelegram(profile.telegram);
        sample->setWebsite(profile.website);
        sample->setCopyright(copyright);
        kit->appendSample(sample);
    }
    return kit;
}

// The path is taken by value because a coroutine keeps its parameters across suspension, while a
// reference could dangle by then.
QCoro::Task<> DrumKitsView::importArchive(QString archive)
{
    // The screen may be replaced and the account may change while the archive unpacks: what
    // the import needs afterwards is held here, never reached through the screen.
    const QPointer<DrumKitsView> self(this);
    const std::shared_ptr<ModelContainer> store = store_;
    const std::function<QUuid()> generation = environment_.generation;
    // Read before the first suspension, so that a later comparison shows whether the account
    // changed during the unpacking.
    const QUuid startedIn = generation();
    ++runningImports_;
    overlay_->show();
    overlay_->raise();
    placeOverlay();

    const QUuid kitID = QUuid::createUuid();
    QString failure;
    std::shared_ptr<DrumKit> kit;
    // The try covers unpacking, building the records and saving, so a failure in any of them ends
    // in the same message and no sheet is opened.
    try {
        QCoro::Task<DrumKitImport> importing = DrumKitArchiveService::shared().importArchive(archive, kitID);
        const DrumKitImport imported = co_await importing;
        // Under another account the files stay, as after a failed import, and no record is made.
        if (generation() == startedIn) {
            ModelContext& context = store->mainContext();
            kit = createKit(context, archive, kitID, imported);
            context.save();
        }
    } catch (const std::exception& error) {
        failure = describe(error);
        kit = nullptr;
    }
    // With the screen gone the kit has still been saved through the held store; only the overlay,
    // the message and the sheet are skipped.
    if (!self)
        co_return;
    self->importEnded();
    // Three outcomes: an error shows its text, a new kit opens, and a changed account leaves both
    // empty, so the overlay just goes away.
    if (!failure.isEmpty())
        self->showError(failure);
    else if (kit)
        self->openKit(kit);
}

// Must run once for each increment in importArchive. With two imports the count goes 2, 1, 0, and
// only the last step hides the overlay.
void DrumKitsView::importEnded()
{
    // Two imports may run at once: the overlay stays until the last one ends.
    if (--runningImports_ == 0)
        overlay_->hide();
}

// Keeps a single error box: an earlier one is closed before the new one opens. open() returns at
// once, so the caller is not blocked.
void DrumKitsView::showError(const QString& text)
{
    if (error_)
        error_->close();
    error_ = new QMessageBox(QMessageBox::Warning, QStringLiteral("Не удалось выполнить действие"), text, QMessageBox::Ok, this);
    error_->setAttribute(Qt::WA_DeleteOnClose);
    error_->open();
}

// Ignores a null or deleted kit. An open sheet is closed first, and selected_ is set only after
// that, because closeKit clears it.
void DrumKitsView::openKit(const std::shared_ptr<DrumKit>& kit)
{
    if (!kit || kit->isDeleted())
        return;
    closeKit();
    selected_ = kit->id();
    // The callback holds the kit weakly, so it does not keep the record alive by itself and does
    // nothing once the kit is gone.
    const std::weak_ptr<DrumKit> weak = kit;
    sheet_ = new DrumKitSheet(kit, context_, [this, weak] {
        if (const auto asked = weak.lock())
            askToDelete(asked);
    }, environment_.generation, this);
    sheet_->setAttribute(Qt::WA_DeleteOnClose);
    // Covers the sheet being closed by the user; closeKit does not come this way and resets the id
    // itself.
    connect(sheet_, &QDialog::finished, this, [this] { selected_.reset(); });
    sheet_->open();
}

// Hiding a QDialog does not emit finished, so the id is cleared by hand, and the old sheet's later
// destruction cannot clear the id of a sheet opened right after it.
void DrumKitsView::closeKit()
{
    selected_.reset();
    if (sheet_) {
        sheet_->hide();
        // Deletion waits for the event loop, because this can be called from a confirmation box
        // that is itself a child of the sheet.
        sheet_->deleteLater();
        sheet_ = nullptr;
    }
}

void DrumKitsView::showCardMenu(const QPoint& position)
{
    // A point off the cards gives an invalid index with row -1, for which kitAt has to return
    // null.
    const auto kit = model_->kitAt(grid_->indexAt(position).row());
    if (!kit)
        return;
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // The action holds the kit itself, not its row, so a reload while the menu is open cannot
    // redirect the deletion to another card.
    connect(menu->addAction(QStringLiteral("Удалить набор")), &QAction::triggered, this, [this, kit] { askToDelete(kit); });
    menu->popup(grid_->viewport()->mapToGlobal(position));
}

void DrumKitsView::askToDelete(const std::shared_ptr<DrumKit>& kit)
{
    // With a sheet open the box belongs to it, so it appears above the modal sheet instead of
    // behind it.
    QWidget* owner = sheet_ ? static_cast<QWidget*>(sheet_.data()) : this;
    auto* box = new QMessageBox(QMessageBox::Warning, deleteTitle, deleteMessage, QMessageBox::NoButton, owner);
    box->setAttribute(Qt::WA_DeleteOnClose);
    QPushButton* confirm = box->addButton(deleteConfirm, QMessageBox::DestructiveRole);
    box->addButton(QStringLiteral("Отмена"), QMessageBox::RejectRole);
    // The sheet is closed only if it shows the deleted kit. Deleting from a card menu with nothing
    // open leaves selected_ empty, and an empty optional never equals an id.
    deletion_.ask(kit, { box, confirm }, this, context_, [this](const DrumKit& asked) {
        if (selected_ == asked.id())
            closeKit();
    });
}

} // namespace zd::ui
