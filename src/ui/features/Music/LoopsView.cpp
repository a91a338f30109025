/*
 * Shows a library's loops as a searchable card grid and opens one loop at a time in a sheet. The
 * list model drives the body: on each reload the view picks the invitation, the no-match page or
 * the grid, and closes a sheet whose loop is gone. Card clicks outside the preview button, new
 * loops and finished imports all end in openLoop, which replaces the current sheet. Deletion goes
 * through one pending question, whether asked from a card or from the editor. Imports are
 * coroutines that can outlive the widget, so they check a QPointer before touching it again.
 */
#include "ui/features/Music/LoopsView.h"

#include "models/Models.h"
#include "services/Music/AudioPlayerService.h"
#include "services/Music/MediaLibraryService.h"
#include "services/Plural.h"
#include "store/ModelContainer.h"
#include "store/ModelContext.h"
#include "ui/design/DesignSystem.h"
#include "ui/design/CardGrid.h"
#include "ui/design/EmptyState.h"
#include "ui/design/FileChooser.h"
#include "ui/design/LibraryHero.h"
#include "ui/design/SheetPlacement.h"
#include "ui/design/Symbols.h"
#include "ui/features/Music/AudioImport.h"
#include "ui/features/Music/LibraryImport.h"
#include "ui/features/Music/LoopGrid.h"
#include "ui/features/Music/MusicWidgets.h"

#include <QDir>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace zd::ui {

// The widgets are children of the dialog and go with it. The sheet deletes no loop itself:
// requestDelete is handed on to the editor. "Готово" accepts the dialog, which emits the same
// finished signal as Escape, so the owner needs to listen to that one signal only.
LoopSheet::LoopSheet(std::shared_ptr<Loop> loop, ModelContext& context, std::function<void()> requestDelete,
                     LoopDetailView::Environment environment, QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("LoopSheet"));
    setWindowTitle(QStringLiteral("Редактор лупа"));
    setMinimumSize(650, 580);
    resize(760, SheetPlacement::largestSheet.height());
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* header = new QHBoxLayout;
    header->setContentsMargins(20, 20, 20, 20);
    auto* symbol = new QLabel(this);
    symbol->setPixmap(Symbols::pixmap(QStringLiteral("slider.horizontal.3"), 16, DS::ink(), devicePixelRatioF()));
    auto* title = new QLabel(QStringLiteral("Редактор лупа"), this);
    title->setObjectName(QStringLiteral("sheetTitle"));
    title->setFont(DS::font(15, QFont::DemiBold));
    header->addWidget(symbol);
    header->addWidget(title);
    header->addStretch(1);
    done_ = new QPushButton(QStringLiteral("Готово"), this);
    done_->setObjectName(QStringLiteral("sheetDone"));
    header->addWidget(done_);
    column->addLayout(header);
    column->addWidget(MusicWidgets::hairline(Qt::Horizontal, this));
    editor_ = new LoopDetailView(std::move(loop), context, std::move(requestDelete), std::move(environment), this);
    column->addWidget(editor_, 1);
    connect(done_, &QPushButton::clicked, this, &QDialog::accept);
}

// The parameters are moved from, so context_ and player_ are set from the members store_ and
// environment_, which are declared before them and must stay so. context_ is a plain reference;
// store_ is what keeps its owner alive.
LoopsView::LoopsView(std::shared_ptr<ModelContainer> store, Environment environment, QWidget* parent)
    : QWidget(parent)
    , store_(std::move(store))
    , context_(store_->mainContext())
    , environment_(std::move(environment))
    , player_(environment_.player ? *environment_.player : AudioPlayerService::shared())
{
    setObjectName(QStringLiteral("LoopsView"));
    // Filled in before the first sheet or import, since both are handed the generation from
    // environment_.
    if (!environment_.generation)
        environment_.generation = unchangingGeneration();
    // The model has to exist before buildToolbar, which connects the search field to it.
    model_ = new LoopListModel(context_, this);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addWidget(buildToolbar());
    importStatus_ = AudioImport::statusLine(this);
    outer->addWidget(importStatus_);
    outer->addWidget(MusicWidgets::hairline(Qt::Horizontal, this));

    auto* page = new QWidget(this);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(28, 28, 28, 28);
    column->setSpacing(24);
    hero_ = new LibraryHero(QStringLiteral("Найди свой следующий мотив"), QStringLiteral("Мелодии, текстуры и идеи — в одном ритме."),
                            QStringLiteral("waveform.path"), model_->totalCount(),
                            PluralForms { QStringLiteral("луп"), QStringLiteral("лупа"), QStringLiteral("лупов") }, page);
    column->addWidget(hero_);

    content_ = new QStackedWidget(page);
    emptyLibrary_ = new EmptyState(QStringLiteral("waveform.path"), QStringLiteral("Твоя коллекция начинается здесь"),
                                   QStringLiteral("Импортируй аудио и собирай собственную палитру звука."),
                                   [this] { chooseAudio(); }, content_);
    emptyLibrary_->setObjectName(QStringLiteral("noLoops"));
    emptyLibrary_->setMinimumHeight(300);
    noMatch_ = new EmptyState(QStringLiteral("magnifyingglass"), QStringLiteral("Ничего не найдено"),
                              QStringLiteral("Попробуй другое название или жанр."), {}, content_);
    noMatch_->setObjectName(QStringLiteral("noLoopMatch"));
    noMatch_->setMinimumHeight(250);
    // The grid paints only the cards in view, however many loops there are.
    // A cell is a card and the gap around it.
    grid_ = new CardGrid({ LoopCardDelegate::narrowestCard + LoopCardDelegate::gap,
                           LoopCardDelegate::widestCard + LoopCardDelegate::gap,
                           LoopCardDelegate::cardHeight + LoopCardDelegate::gap },
                         content_);
    grid_->setObjectName(QStringLiteral("loopGrid"));
    grid_->setModel(model_);
    cards_ = new LoopCardDelegate(player_, grid_);
    grid_->setItemDelegate(cards_);
    grid_->setSelectionMode(QAbstractItemView::NoSelection);
    grid_->setMouseTracking(true);
    grid_->setContextMenuPolicy(Qt::CustomContextMenu);
    // An item view receives its mouse events on the viewport, so a filter on the grid itself would
    // miss the clicks.
    grid_->viewport()->installEventFilter(this);
    content_->addWidget(emptyLibrary_);
    content_->addWidget(noMatch_);
    content_->addWidget(grid_);
    column->addWidget(content_, 1);
    outer->addWidget(page, 1);

    // The position is in viewport coordinates, which is what indexAt and the viewport's
    // mapToGlobal work with. popup returns at once and the menu deletes itself on closing.
    connect(grid_, &QListView::customContextMenuRequested, this, [this](const QPoint& position) {
        if (QMenu* menu = cardMenu(position))
            menu->popup(grid_->viewport()->mapToGlobal(position));
    });
    connect(model_, &LoopListModel::reloaded, this, &LoopsView::showBody);
    // The card delegate holds the player, so a change there repaints the viewport without
    // reloading the model.
    connect(&player_, &AudioPlayerService::changed, grid_->viewport(), qOverload<>(&QWidget::update));
    // Comes last: it needs the hero and all three pages of the stack, and no reload may have
    // happened yet to choose a page.
    showBody();
}

QWidget* LoopsView::buildToolbar()
{
    auto* bar = new QWidget(this);
    QHBoxLayout* row = MusicWidgets::navigationBar(bar, QStringLiteral("Лупы"));
    search_ = new QLineEdit(bar);
    search_->setObjectName(QStringLiteral("loopSearch"));
    search_->setPlaceholderText(QStringLiteral("Название, жанр"));
    search_->setClearButtonEnabled(true);
    search_->setMinimumWidth(220);
    row->addWidget(search_);
    newLoop_ = MusicWidgets::toolbarButton(QStringLiteral("plus"), QStringLiteral("Новый луп"), "newLoop", bar);
    import_ = MusicWidgets::toolbarButton(QStringLiteral("square.and.arrow.down"), QStringLiteral("Импорт"), "importLoops", bar);
    // importing() reads its answer from this object, so there is no second flag to keep in step.
    importBusy_ = new BusyButton(import_);
    row->addWidget(newLoop_);
    row->addWidget(import_);

    connect(search_, &QLineEdit::textChanged, model_, &LoopListModel::setSearch);
    connect(newLoop_, &QPushButton::clicked, this, &LoopsView::addLoop);
    // The returned task is dropped here; a QCoro coroutine runs on without it.
    connect(import_, &QPushButton::clicked, this, [this] { chooseAudio(); });
    return bar;
}

QWidget* LoopsView::body() const
{
    return content_->currentWidget();
}

// Chooses the page from two counts. With 12 loops and a search that matches none, totalCount is 12
// and rowCount 0, so the no-match page shows; with no loops at all the invitation shows whatever
// the search holds. The hero gets the total, not the number of matches.
void LoopsView::showBody()
{
    hero_->setCount(model_->totalCount());
    QWidget* shown = grid_;
    if (model_->totalCount() == 0)
        shown = emptyLibrary_;
    else if (model_->rowCount() == 0)
        shown = noMatch_;
    content_->setCurrentWidget(shown);
    // The open loop went away (deleted here or anywhere else): its sheet goes with it.
    if (selected_ && !model_->loop(*selected_))
        closeLoop();
}

// Looks at the release without consuming it: the base class answers, so the grid still handles the
// event. Other buttons are left alone, as the right one belongs to the context menu.
bool LoopsView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == grid_->viewport() && event->type() == QEvent::MouseButtonRelease) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton)
            clickGrid(mouse->position().toPoint());
    }
    return QWidget::eventFilter(watched, event);
}

void LoopsView::clickGrid(const QPoint& position)
{
    // Off the cards indexAt gives an invalid index with row -1, so loopAt has to answer null for
    // that row.
    const QModelIndex index = grid_->indexAt(position);
    const std::shared_ptr<Loop> loop = model_->loopAt(index.row());
    if (!loop)
        return;
    // The preview area is tested first and always ends the click, so pressing it on a loop without
    // a file does not open the editor either.
    if (LoopCardDelegate::previewRect(grid_->visualRect(index)).contains(position)) {
        // A loop without a file has nothing to play.
        if (const std::optional<QString> path = loop->audioPath())
            player_.toggle(*path);
        return;
    }
    openLoop(loop);
}

// The loop enters the context before its sheet opens, because showBody closes the sheet of a loop
// the model does not know. Nothing is saved here.
void LoopsView::addLoop()
{
    auto loop = Loop::create(QStringLiteral("Новый луп"), std::nullopt);
    context_.insert(loop);
    openLoop(loop);
}

QCoro::Task<> LoopsView::chooseAudio()
{
    // The screen can be destroyed while the chooser is open, so after the wait only self is used,
    // not this.
    const QPointer<LoopsView> self(this);
    // The callback answers true once the view is gone or an import is running. The pointer is
    // tested first, so importing() is not called on a destroyed view.
    QCoro::Task<QStringList> picking =
        LibraryImport::pick(this, QStringLiteral("Импорт"), MusicWidgets::audioFilters(), FileKind::Audio, [self] { return !self || self->importing(); });
    const QStringList paths = co_await picking;
    if (!self || paths.isEmpty())
        co_return;
    QCoro::Task<> importing = self->importFiles(paths);
    co_await importing;
}

bool LoopsView::importing() const
{
    return importBusy_->busy();
}

// The list is taken by value: a coroutine's frame keeps its own copy, while a reference could
// dangle after the first suspension.
QCoro::Task<> LoopsView::importFiles(QStringList paths)
{
    // The copies take their time off the GUI thread; the screen may go meanwhile (another
    // section), the store and the account's generation stay with the import.
    const QPointer<LoopsView> self(this);
    const std::shared_ptr<ModelContainer> store = store_;
    const QString library = MediaLibraryService::rootPath();
    std::vector<LibraryImport::Planned> planned;
    for (const QString& path : paths)
        planned.push_back({ path, QDir(library).filePath(QStringLiteral("Loops")) });
    importBusy_->setBusy(true);
    // A shared slot between the landing callback, which writes it, and this coroutine, which reads
    // it after the wait. It stays null when no loop was made.
    auto last = std::make_shared<std::shared_ptr<Loop>>();
    // The callback captures the store and the slot but not the view, so loops can still land after
    // the screen has closed. It inserts all of them and saves once at the end.
    QCoro::Task<LibraryImport::Copies> bringing = LibraryImport::bring(
        library, std::move(planned), LibraryImport::Check::audio, environment_.generation, [store, last](const std::vector<LibraryImport::Copied>& copied) {
            ModelContext& context = store->mainContext();
            for (const LibraryImport::Copied& file : copied) {
                auto loop = Loop::create(MusicWidgets::nameWithoutExtension(file.picked), file.copy);
                loop->setDuration(file.seconds);
                context.insert(loop);
                *last = loop;
            }
            LibraryImport::saveLanded(context);
        });
    const LibraryImport::Copies copies = co_await bringing;
    // The loops are already in the store at this point; only the button, the status line and the
    // sheet need the view.
    if (!self)
        co_return;
    self->importBusy_->setBusy(false);
    // A file that is not audio becomes no loop (the player could never open it), nor one the
    // library could not take; each is named with its reason.
    AudioImport::say(self->importStatus_, LibraryImport::notBroughtText(copies));
    if (*last)
        self->openLoop(*last);
}

// Shows one loop's editor, replacing any open one. A null or already deleted loop is ignored and
// leaves the current sheet as it is.
void LoopsView::openLoop(const std::shared_ptr<Loop>& loop)
{
    if (!loop || loop->isDeleted())
        return;
    // Must come before selected_ is set, because closeLoop clears it.
    closeLoop();
    selected_ = loop->id();
    // The callback holds the loop weakly: it does not prolong the loop's life, and does nothing if
    // the loop has gone.
    const std::weak_ptr<Loop> weak = loop;
    sheet_ = new LoopSheet(loop, context_, [this, weak] {
        if (const auto asked = weak.lock())
            askToDelete(asked);
    }, environment_, this);
    // "Готово", Escape or the window's close button: the editor goes, the loop stays.
    connect(sheet_, &QDialog::finished, this, &LoopsView::closeLoop);
    SheetPlacement::placeOnScreen(*sheet_);
    // open() is window-modal but does not block; the end arrives through finished.
    sheet_->open();
}

// Can be called with nothing open. hide() does not emit finished, so this does not call itself
// again through the connection made in openLoop.
void LoopsView::closeLoop()
{
    selected_.reset();
    if (sheet_) {
        // Its own button may be what led here.
        sheet_->hide();
        sheet_->deleteLater();
        // Cleared at once, though the dialog lives until the event loop runs again: openLoop and
        // askToDelete must not meet the old sheet.
        sheet_ = nullptr;
    }
}

QMenu* LoopsView::cardMenu(const QPoint& position)
{
    const std::shared_ptr<Loop> loop = model_->loopAt(grid_->indexAt(position).row());
    if (!loop)
        return nullptr;
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // The action keeps the loop itself, not its row, so a reload while the menu is open cannot
    // point it at another card.
    connect(menu->addAction(QStringLiteral("Удалить луп")), &QAction::triggered, this, [this, loop] { askToDelete(loop); });
    return menu;
}

void LoopsView::askToDelete(const std::shared_ptr<Loop>& loop)
{
    // Asked from the open editor, the question sits on its sheet and the sheet stays until confirmed.
    QWidget* owner = sheet_ ? static_cast<QWidget*>(sheet_.data()) : window();
    deletion_.ask(loop, MusicWidgets::deleteConfirmation(owner, deleteTitle, deleteMessage, deleteConfirm), this, context_,
                  [this](const Loop& asked) {
                      // Only the sheet of the loop being deleted closes. With no sheet open
                      // selected_ is empty and compares unequal to any id.
                      if (selected_ == asked.id())
                          closeLoop();
                  });
}

} // namespace zd::ui
