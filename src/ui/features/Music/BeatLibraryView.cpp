/*
 * Shows the beat library as a searchable list beside the card of the selected beat, and brings new
 * beats into the store. selected_ holds the chosen beat's id, and both the list's highlight and
 * the card follow it, so a choice survives a reload of the model. Beats arrive as a blank record
 * from addBeat or as copies of picked files from importFiles; both go into the store and not into
 * the list, which learns of them from the model. An import is a coroutine that can end after the
 * screen is gone, so it holds the store itself and checks the screen before touching it.
 */
#include "ui/features/Music/BeatLibraryView.h"

#include "models/Models.h"
#include "services/Music/MediaLibraryService.h"
#include "store/ModelContainer.h"
#include "store/ModelContext.h"
#include "ui/design/BackgroundWork.h"
#include "ui/design/DesignSystem.h"
#include "ui/design/EmptyState.h"
#include "ui/design/FileChooser.h"
#include "ui/design/Symbols.h"
#include "ui/features/Music/AudioImport.h"
#include "ui/features/Music/LibraryImport.h"
#include "ui/features/Music/BeatListModel.h"
#include "ui/features/Music/ListDetail.h"
#include "ui/features/Music/MusicWidgets.h"

#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <utility>

namespace zd::ui {

using MusicWidgets::audioFilters;
using MusicWidgets::takeHalf;

// context_ is taken from the member store_ and not from the parameter, which has already been
// moved from.
BeatLibraryView::BeatLibraryView(std::shared_ptr<ModelContainer> store, Environment environment, QWidget* parent)
    : QWidget(parent)
    , store_(std::move(store))
    , context_(store_->mainContext())
    , environment_(std::move(environment))
    , model_(new BeatListModel(context_, this))
{
    setObjectName(QStringLiteral("BeatLibraryView"));
    // Filled in before anything uses the environment: the same copy goes to each card and to each
    // import, and both then get a generation that is set.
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
    QWidget* left = buildList();
    takeHalf(left);
    split->addWidget(left);
    split->addWidget(MusicWidgets::hairline(Qt::Vertical, this));
    noSelection_ = new EmptyState(QStringLiteral("sidebar.right"), QStringLiteral("Выберите бит"),
                                  QStringLiteral("Откройте карточку бита для редактирования и управления лицензиями."), {});
    noSelection_->setObjectName(QStringLiteral("noBeatSelected"));
    right_ = new DetailColumn(noSelection_, this);
    right_->setObjectName(QStringLiteral("beatDetailColumn"));
    takeHalf(right_);
    split->addWidget(right_);
    column->addLayout(split, 1);

    connect(model_, &BeatListModel::reloaded, this, [this] {
        // A deleted beat leaves no card behind, whoever deleted it.
        if (selected_ && !model_->contains(*selected_))
            select(std::nullopt);
        showLists();
    });
    // A reset clears the view's selection, so the highlight is restored from the id. A stored row
    // number would not do, as the beat may now be at another row.
    connect(model_, &QAbstractItemModel::modelReset, this, [this] { selection_->follow(selected_); });
    // Picks the first page to show; later ones follow the model's reload notice.
    showLists();
}

// Null while no card is open, since qobject_cast passes a null pointer through.
BeatDetailView* BeatLibraryView::detail() const
{
    return qobject_cast<BeatDetailView*>(right_->detail());
}

QWidget* BeatLibraryView::buildToolbar()
{
    auto* bar = new QWidget(this);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(20, 14, 20, 14);
    row->setSpacing(10);
    auto* title = new QLabel(QStringLiteral("База битов"), bar);
    title->setObjectName(QStringLiteral("navigationTitle"));
    title->setFont(DS::font(20, QFont::Bold));
    row->addWidget(title);
    row->addStretch(1);
    search_ = new QLineEdit(bar);
    search_->setObjectName(QStringLiteral("beatSearch"));
    search_->setPlaceholderText(QStringLiteral("Название, жанр"));
    search_->setClearButtonEnabled(true);
    search_->setMinimumWidth(220);
    row->addWidget(search_);
    newBeat_ = new QPushButton(Symbols::icon(QStringLiteral("plus")), QStringLiteral("Новый бит"), bar);
    newBeat_->setObjectName(QStringLiteral("newBeat"));
    import_ = new QPushButton(Symbols::icon(QStringLiteral("square.and.arrow.down")), QStringLiteral("Импорт"), bar);
    import_->setObjectName(QStringLiteral("importBeats"));
    // Holds the state of the import as well as the look of the button: importing() reads it to
    // tell whether one is running.
    importBusy_ = new BusyButton(import_);
    row->addWidget(newBeat_);
    row->addWidget(import_);

    // textChanged also reports text that is set or cleared by code, so the model's filter cannot
    // drift from what the field shows.
    connect(search_, &QLineEdit::textChanged, model_, &BeatListModel::setSearch);
    connect(newBeat_, &QPushButton::clicked, this, &BeatLibraryView::addBeat);
    // The returned task is dropped, which does not stop the work: a QCoro task starts at once and
    // runs to its end without an owner.
    connect(import_, &QPushButton::clicked, this, [this] { chooseAudio(); });
    return bar;
}

QWidget* BeatLibraryView::buildList()
{
    left_ = new QStackedWidget(this);
    left_->setObjectName(QStringLiteral("beatListColumn"));
    // Without this the widget would not paint the window colour that the palette sets below.
    left_->setAutoFillBackground(true);
    QPalette palette = left_->palette();
    palette.setColor(QPalette::Window, DS::withOpacity(Qt::white, 0.015));
    left_->setPalette(palette);
    emptyLibrary_ = new EmptyState(QStringLiteral("music.note.list"), QStringLiteral("Здесь пока нет битов"),
                                   QStringLiteral("Импортируйте MP3, WAV, AIFF, FLAC или M4A. Исходный файл останется на диске."),
                                   [this] { chooseAudio(); }, left_);
    emptyLibrary_->setObjectName(QStringLiteral("noBeats"));
    list_ = new QListView(left_);
    list_->setObjectName(QStringLiteral("beatList"));
    list_->setModel(model_);
    list_->setItemDelegate(new BeatRowDelegate(list_));
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    // The view measures one row and uses that size for the rest, so the delegate has to keep all
    // rows equally high.
    list_->setUniformItemSizes(true);
    list_->setFrameShape(QFrame::NoFrame);
    list_->setContextMenuPolicy(Qt::CustomContextMenu);
    left_->addWidget(emptyLibrary_);
    left_->addWidget(list_);

    // Links the view's rows with beat ids in both directions: one callback finds the row of an id,
    // the other reports the id the user picked. It is made after setModel, which gives the view a
    // new selection model.
    selection_ = new ListSelection(*list_, BeatListModel::IdRole, [this](const QUuid& id) { return model_->rowOf(id); },
                                   [this](const QUuid& id) { select(id); });
    connect(list_, &QListView::customContextMenuRequested, this, &BeatLibraryView::showRowMenu);
    return left_;
}

void BeatLibraryView::showLists()
{
    // An empty store shows the invitation; a search that finds nothing shows an empty list.
    left_->setCurrentWidget(model_->storeIsEmpty() ? static_cast<QWidget*>(emptyLibrary_) : list_);
}

// Changes the selection, the highlight and the card together. An empty id clears all three.
void BeatLibraryView::select(const std::optional<QUuid>& id)
{
    if (id == selected_)
        return;
    // Stored before the highlight moves, so if that leads back here with the same id, the
    // comparison above ends the round.
    selected_ = id;
    selection_->follow(selected_);
    showDetail(id ? model_->beat(*id) : nullptr);
}

void BeatLibraryView::showDetail(const std::shared_ptr<Beat>& beat)
{
    // A rebuilt card would lose its focus, scroll position and half-typed text, so an open card of
    // the same beat stays.
    if (detail() && beat && detail()->beat() == beat)
        return;
    right_->setDetail(beat ? new BeatDetailView(beat, context_, environment_) : nullptr);
}

void BeatLibraryView::addBeat()
{
    // Starts with placeholder values and no audio path, so the card opens with its "no audio"
    // label. Unlike an imported beat it gets no default licences here.
    auto beat = Beat::create(QStringLiteral("Новый бит"), 120, QStringLiteral("C min"), QString(), std::nullopt);
    context_.insert(beat);
    // The list shows it with the store's next change notice; its card opens at once.
    selected_ = beat->id();
    // The beat is handed over directly and not through select, which looks it up in the model,
    // where it may not be yet. The highlight follows at the model's next reset.
    showDetail(beat);
}

// Appends four offers without looking at those the beat already has, so a second call on the same
// beat would double them.
void BeatLibraryView::addDefaultLicenses(Beat& beat)
{
    const struct {
        const char* name;
        int price;
        bool stems;
        bool exclusive;
    } offers[] = {
        { "MP3", 29, false, false },
        { "WAV", 59, false, false },
        { "Trackout", 149, true, false },
        { "Exclusive", 1500, false, true },
    };
    for (const auto& offer : offers) {
        auto license = BeatLicense::create(QString::fromLatin1(offer.name), Decimal(offer.price), nullptr, offer.exclusive);
        // Set only for the Trackout offer; the others keep the value that create gives them.
        if (offer.stems)
            license->setIncludesStems(true);
        beat.appendLicense(license);
    }
}

QCoro::Task<> BeatLibraryView::chooseAudio()
{
    const QPointer<BeatLibraryView> self(this);
    // The callback answers true when the screen is gone or an import is already running. It goes
    // through the guarded pointer because it can be called while the file dialog is open, when the
    // screen may already have been destroyed.
    QCoro::Task<QStringList> picking =
        LibraryImport::pick(this, QStringLiteral("Импорт битов"), audioFilters(), FileKind::Audio, [self] { return !self || self->importing(); });
    const QStringList paths = co_await picking;
    // The screen may have gone during the wait, so self is tested before any member is used. An
    // empty list means there is nothing to import.
    if (!self || paths.isEmpty())
        co_return;
    QCoro::Task<> importing = self->importFiles(paths);
    co_await importing;
}

bool BeatLibraryView::importing() const
{
    return importBusy_->busy();
}

// The paths are taken by value because a reference could dangle once the coroutine has been
// suspended. The steps are: plan a target for each file, let LibraryImport copy them, create the
// beats in its callback, then update the toolbar and the status line if the screen is still there.
QCoro::Task<> BeatLibraryView::importFiles(QStringList paths)
{
    // The copies take their time off the GUI thread; the screen may go meanwhile (another
    // section), the store and the account's generation stay with the import.
    const QPointer<BeatLibraryView> self(this);
    const std::shared_ptr<ModelContainer> store = store_;
    // Read once, so the planned folders and the import work with the same root.
    const QString library = MediaLibraryService::rootPath();
    std::vector<LibraryImport::Planned> planned;
    std::vector<QUuid> ids;
    for (const QString& path : paths) {
        // The id is made before the beat because the folder is derived from it. ids and planned
        // grow together, so entry n of one belongs to entry n of the other.
        ids.push_back(QUuid::createUuid());
        const QString folder = MediaLibraryService::beatFolderIn(library, MusicWidgets::nameWithoutExtension(path), ids.back());
        planned.push_back({ path, QDir(folder).filePath(QStringLiteral("Audio")) });
    }
    // Set before the first wait, so importing() is already true when control returns to the event
    // loop.
    importBusy_->setBusy(true);
    // The callback captures the store and the ids by value and nothing of the screen, so the beats
    // can still be created after the user has left it.
    QCoro::Task<LibraryImport::Copies> bringing = LibraryImport::bring(
        library, std::move(planned), LibraryImport::Check::audio, environment_.generation, [store, ids](const std::vector<LibraryImport::Copied>& copied) {
            ModelContext& context = store->mainContext();
            for (const LibraryImport::Copied& file : copied) {
                // The title comes from the picked file's name. Tempo and key are placeholders and
                // are not read from the audio.
                auto beat = Beat::create(MusicWidgets::nameWithoutExtension(file.picked), 120, QStringLiteral("C min"), QString(),
                                         file.copy);
                // The index carried by the file selects the id, not its place in this loop: a file
                // with index 2 takes ids[2], the id its folder was planned with, even if an
                // earlier file is absent. The id is replaced before the insert, so the store
                // receives the beat under its final one.
                beat->setId(ids[file.index]);
                beat->setDuration(file.seconds);
                context.insert(beat);
                addDefaultLicenses(*beat);
            }
            // Called once after the loop, so the whole batch is handled together, licences
            // included.
            LibraryImport::saveLanded(context);
        });
    const LibraryImport::Copies copies = co_await bringing;
    // With the screen gone there is no button or status line left to update; creating the beats
    // did not depend on it.
    if (!self)
        co_return;
    self->importBusy_->setBusy(false);
    // A file that is not audio becomes no beat (the player could never open it), nor one the
    // library could not take; each is named with its reason.
    AudioImport::say(self->importStatus_, LibraryImport::notBroughtText(copies));
}

QMenu* BeatLibraryView::rowMenu(const QPoint& position)
{
    // Empty space below the rows gives an invalid index with row -1; where there is no beat there
    // is no menu.
    const std::shared_ptr<Beat> beat = model_->beatAt(list_->indexAt(position).row());
    if (!beat)
        return nullptr;
    auto* menu = new QMenu(this);
    // A new menu is built for each request, so each one has to dispose of itself on closing.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QAction* remove = menu->addAction(QStringLiteral("Удалить бит"));
    // The action holds the beat and not its row, so a reload while the menu is open cannot turn
    // the deletion onto another beat.
    connect(remove, &QAction::triggered, this, [this, beat] { askToDelete(beat); });
    return menu;
}

void BeatLibraryView::showRowMenu(const QPoint& position)
{
    // The position is in the viewport's coordinates, as indexAt expects, so it is the viewport and
    // not the list that maps it to the screen. popup returns without waiting for a choice.
    if (QMenu* menu = rowMenu(position))
        menu->popup(list_->viewport()->mapToGlobal(position));
}

void BeatLibraryView::askToDelete(const std::shared_ptr<Beat>& beat)
{
    deletion_.ask(beat, MusicWidgets::deleteConfirmation(window(), deleteTitle, deleteMessage, deleteConfirm), this,
                  context_, [this](const Beat& asked) {
                      // Compared when the callback runs and not when the question is put, so a
                      // card the user has opened for another beat in the meantime stays.
                      if (selected_ == asked.id())
                          select(std::nullopt);
                  });
}

} // namespace zd::ui
