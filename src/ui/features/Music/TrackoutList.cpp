/*
 * Shows the stems attached to one beat, removes one at a click on its trash symbol, and brings in
 * new ones from picked files or folders. An import goes from the dialog to file work that copies,
 * then to attach, which makes the records, or to a removal of the copies when the beat can no
 * longer take them. Import and delete do not touch the rows themselves: they change the store,
 * whose changed signal leads through refresh to the model. Painting and click handling share
 * deleteRect, so they agree on where the symbol is.
 */
#include "ui/features/Music/TrackoutList.h"

#include "base/Error.h"
#include "models/Models.h"
#include "platform/FileSystem.h"
#include "platform/FileWork.h"
#include "platform/UserFileWork.h"
#include "services/LiveRecord.h"
#include "services/Music/MediaLibraryService.h"
#include "store/ModelContext.h"
#include "ui/design/DesignSystem.h"
#include "ui/design/FileChooser.h"
#include "ui/design/InterfaceTheme.h"
#include "ui/design/StatusBadge.h"
#include "ui/design/Symbols.h"
#include "ui/features/Music/MusicWidgets.h"

#include <QAbstractItemView>
#include <QEvent>
#include <QFileInfo>
#include <QHelpEvent>
#include <QLabel>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QToolTip>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <utility>

namespace zd::ui {

namespace {

constexpr int deleteSide = 28;
constexpr int deleteSymbol = 16;
constexpr int gap = 12;

QStringList trackoutFilters()
{
    QStringList patterns;
    for (const QString& extension : MediaLibraryService::audioExtensions())
        patterns << QStringLiteral("*.") + extension;
    return { QStringLiteral("Аудио и ZIP (%1 *.zip)").arg(patterns.join(u' ')), QStringLiteral("Все файлы (*)") };
}

// What the picked items brought, in order, up to the first that failed (its reason).
struct Brought {
    std::vector<MediaLibraryService::TrackoutCopy> copies;
    // Empty when every item came in. Both fields can be filled at once, as copies made before a
    // failing item are kept.
    QString failure;
};

// File work: copies and unpacks the items one after the other.
Brought bring(const QString& library, const QStringList& items, const QString& title, const QUuid& id)
{
    Brought out;
    // What came in so far is this work's own until its records hold it: a program's end that lets
    // the work go on alone (a later item's read never came back) removes it.
    std::vector<std::unique_ptr<FileWork::PartUnderWay>> broughtSoFar;
    for (const QString& item : items) {
        try {
            out.copies.push_back(MediaLibraryService::copyTrackoutSource(library, item, title, id));
            for (const QString& made : out.copies.back().made)
                broughtSoFar.push_back(std::make_unique<FileWork::PartUnderWay>(made));
        } catch (const std::exception& error) {
            // With three items and a bad second one, the first stays in copies, the reason is kept
            // and the third is not tried.
            out.failure = describe(error);
            break;
        }
    }
    if (out.copies.empty())
        return out;
    try {
        FileSystem::flushToDisk(library);
    } catch (const std::exception& error) {
        // What the disk failed to write may be short: no trackout is made of it.
        MediaLibraryService::removeTrackoutCopies(out.copies, library, title, id);
        // The copies have just been removed, so the result must not list them; this reason
        // replaces that of an item that failed earlier.
        return { {}, describe(error) };
    }
    return out;
}

// One Trackout per audio file brought, appended to the beat; the number made.
int attach(Beat& beat, const std::vector<MediaLibraryService::TrackoutCopy>& copies)
{
    // Counts files and not picked items: a ZIP that gave five stems and a single audio file make
    // 6, while a source with no audio adds nothing.
    int created = 0;
    for (const MediaLibraryService::TrackoutCopy& copy : copies) {
        for (const QString& file : copy.files) {
            const QString name = QFileInfo(file).fileName();
            auto trackout = Trackout::create(name, file, nullptr);
            trackout->setCategory(TrackoutList::trackoutCategory(name));
            beat.appendTrackout(trackout);
            ++created;
        }
    }
    return created;
}

} // namespace

void TrackoutListModel::show(std::vector<std::shared_ptr<Trackout>> trackouts)
{
    // Compares the pointers, not what the records hold. The same trackouts in the same order may
    // still have been edited, so their rows are repainted, without a reset that would make the
    // view start over. An empty list has no first row to name in the signal.
    if (trackouts == shown_) {
        if (!shown_.empty())
            Q_EMIT dataChanged(index(0), index(rowCount() - 1));
        return;
    }
    beginResetModel();
    shown_ = std::move(trackouts);
    endResetModel();
}

std::shared_ptr<Trackout> TrackoutListModel::trackoutAt(int row) const
{
    return row >= 0 && row < rowCount() ? shown_[static_cast<size_t>(row)] : nullptr;
}

int TrackoutListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(shown_.size());
}

QVariant TrackoutListModel::data(const QModelIndex& index, int role) const
{
    const std::shared_ptr<Trackout> trackout = trackoutAt(index.row());
    if (!trackout || !index.isValid())
        return {};
    if (role == Qt::DisplayRole)
        return trackout->name();
    if (role == CategoryRole)
        return trackout->category();
    return {};
}

QRect TrackoutRowDelegate::deleteRect(const QRect& row)
{
    const int height = row.height() - rowSpacing;
    // QRect::right() is left + width - 1, hence the + 1: in a row from 0 to 399 the square starts
    // at 399 - 28 + 1 = 372 and ends flush with the edge. The row's bottom spacing is left out
    // before centring.
    return { row.right() - deleteSide + 1, row.top() + (height - deleteSide) / 2, deleteSide, deleteSide };
}

void TrackoutRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const QColor accent = InterfaceTheme::shared().accent();
    const QRect area(option.rect.left(), option.rect.top(), option.rect.width(), option.rect.height() - rowSpacing);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QRect tile(area.left(), area.center().y() - tileSide / 2, tileSide, tileSide);
    MusicWidgets::paintWaveformTile(*painter, tile, accent);

    const QRect trash = deleteRect(option.rect);
    // The center of an even-sized QRect is rounded down, and the + 1 makes up for it: for a square
    // from 372 to 399 it is 385, so the symbol covers 378 to 393 with 6 pixels free on both sides.
    const QRect symbol(trash.center().x() - deleteSymbol / 2 + 1, trash.center().y() - deleteSymbol / 2 + 1, deleteSymbol, deleteSymbol);
    painter->drawPixmap(symbol, Symbols::pixmap(QStringLiteral("trash"), deleteSymbol, QColor(Qt::red),
                                                painter->device()->devicePixelRatioF()));

    const QString category = index.data(TrackoutListModel::CategoryRole).toString();
    const QSize badgeSize = StatusBadge::sizeFor(category);
    const int badgeWidth = std::min(badgeSize.width(), area.width() / 3);
    const QRect badge(trash.left() - gap - badgeWidth, area.center().y() - badgeSize.height() / 2, badgeWidth, badgeSize.height());
    StatusBadge::paint(*painter, badge, category, accent, option.palette.color(QPalette::Base));

    // The name gets what the tile and the badge leave, with a gap on each side. Cutting it in the
    // middle keeps the end of a file name, with its extension, readable.
    const QRect name(tile.right() + gap, area.top(), badge.left() - gap - tile.right() - gap, area.height());
    painter->setFont(option.font);
    painter->setPen(option.palette.color(QPalette::Text));
    painter->drawText(name, Qt::AlignLeft | Qt::AlignVCenter,
                      option.fontMetrics.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideMiddle, name.width()));
    painter->restore();
}

QSize TrackoutRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const
{
    // fitList multiplies the same sum by the number of rows, so a change to one has to be made in
    // the other.
    return { option.rect.width(), tileSide + rowSpacing };
}

// An empty generation function is replaced here, because importTrackouts calls it without
// checking.
TrackoutList::TrackoutList(std::shared_ptr<Beat> beat, ModelContext& context, std::function<void(const QString&)> showError,
                           Generation generation, QWidget* parent)
    : QGroupBox(QStringLiteral("Trackouts и stems"), parent)
    , beat_(std::move(beat))
    , context_(context)
    , showError_(std::move(showError))
    , generation_(generation ? std::move(generation) : unchangingGeneration())
    , model_(new TrackoutListModel(this))
    , list_(new QListView(this))
    , empty_(new QLabel(QStringLiteral("Trackouts пока не прикреплены"), this))
    , add_(new QPushButton(Symbols::icon(QStringLiteral("plus")), addTitle, this))
    , busy_(new BusyButton(add_))
{
    setObjectName(QStringLiteral("trackoutList"));
    auto* column = new QVBoxLayout(this);
    column->setSpacing(8);
    list_->setObjectName(QStringLiteral("trackouts"));
    list_->setModel(model_);
    list_->setItemDelegate(new TrackoutRowDelegate(list_));
    // One height for every row: the view lays out ten thousand stems without asking each.
    list_->setUniformItemSizes(true);
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    list_->setFrameShape(QFrame::NoFrame);
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list_->setMouseTracking(true);
    list_->viewport()->setAutoFillBackground(false);
    // The view's mouse and tool tip events are delivered to its viewport, so a filter on the list
    // itself would miss them.
    list_->viewport()->installEventFilter(this);
    column->addWidget(list_);
    empty_->setObjectName(QStringLiteral("trackoutsEmpty"));
    QPalette palette = empty_->palette();
    palette.setColor(QPalette::WindowText, DS::secondaryText());
    empty_->setPalette(palette);
    column->addWidget(empty_);
    add_->setObjectName(QStringLiteral("addTrackouts"));
    busy_->indicator()->setObjectName(QStringLiteral("trackoutsBusy"));
    column->addWidget(add_, 0, Qt::AlignLeft);

    // The returned task is dropped: a QCoro task starts at once and runs on without its handle.
    connect(add_, &QPushButton::clicked, this, [this] { chooseTrackouts(); });
    connect(&context_, &ModelContext::changed, this, &TrackoutList::refresh);
    connect(&InterfaceTheme::shared(), &InterfaceTheme::nameChanged, list_->viewport(), qOverload<>(&QWidget::update));
    refresh();
}

QString TrackoutList::trackoutCategory(const QString& name)
{
    // The first keyword found wins, so the order decides: "808 Bass.wav" becomes 808 and "Bass
    // Drum.wav" becomes Bass. The name is lowered before the search, so new keywords must be lower
    // case. A name without a match is a Stem.
    static const std::array<std::pair<const char*, const char*>, 8> table { {
        { "kick", "Kick" },
        { "snare", "Snare" },
        { "808", "808" },
        { "bass", "Bass" },
        { "vocal", "Vocal" },
        { "melod", "Melody" },
        { "drum", "Drums" },
        { "fx", "FX" },
    } };
    const QString lower = name.toLower();
    for (const auto& [keyword, category] : table) {
        if (lower.contains(QLatin1String(keyword)))
            return QString::fromLatin1(category);
    }
    return QStringLiteral("Stem");
}

QCoro::Task<> TrackoutList::chooseTrackouts()
{
    const QPointer<TrackoutList> self(this);
    FileRequest request;
    request.title = dialogTitle;
    request.kind = FileKind::Audio;
    request.message = dialogMessage;
    request.acceptLabel = QStringLiteral("Добавить");
    request.nameFilters = trackoutFilters();
    request.multiple = true;
    const QStringList items = co_await FileChooser::shared().openFilesAndFolders(this, request);
    // The beat may have been deleted, or the screen closed, while the dialog was open.
    if (!self || items.isEmpty() || self->beat_->isDeleted())
        co_return;
    QCoro::Task<> importing = self->importTrackouts(items);
    co_await importing;
}

QCoro::Task<> TrackoutList::importTrackouts(QStringList items)
{
    if (busy())
        co_return;
    // The screen may close, the beat go and the account change while the files are copied: what
    // lands afterwards is found again, never reached through the screen.
    const QPointer<TrackoutList> self(this);
    LiveRecord<Beat> live(context_, beat_);
    // Copied out of the widget because it is called again after the wait, when the widget may be
    // gone. A value that then differs from startedIn means the beat must not be changed.
    const Generation generation = generation_;
    const QUuid startedIn = generation();
    const QString library = MediaLibraryService::rootPath();
    // Taken once, so that a removal is given the same title and id as the copy even if the beat is
    // renamed meanwhile.
    const QString title = beat_->title();
    const QUuid id = beat_->id();
    busy_->setBusy(true);
    // The picked stems may sit on a drive that stopped answering: the program's end lets the work
    // go, and it removes its copies itself if it ever comes back.
    QCoro::Task<Brought> bringing = FileWork::runOnUserFiles(
        [library, items, title, id] { return bring(library, items, title, id); }, {},
        [library, title, id](Brought& left) { MediaLibraryService::removeTrackoutCopies(left.copies, library, title, id); });
    // Stays empty when the work was stopped, which is different from a result with no copies: the
    // first is silent, the second can lead to a message.
    std::optional<Brought> came;
    try {
        came = co_await bringing;
    } catch (const FileWork::Stopped&) {
    }
    const Brought brought = came.value_or(Brought {});

    QString message;
    if (!came) {
        // Let go at the program's end: nothing came in and nothing is to be said.
    } else if (const std::shared_ptr<Beat> beat = generation() == startedIn ? live.current() : nullptr) {
        // What came in before a failing item is attached as well, and that item's reason is what
        // the user reads.
        const int created = attach(*beat, brought.copies);
        if (!brought.failure.isEmpty()) {
            message = brought.failure;
        } else if (created == 0) {
            message = MediaLibraryError::noAudio().message();
        } else {
            try {
                // Goes through the beat found after the wait and not through context_, a member of
                // a widget that may be closed by now.
                beat->context()->save();
            } catch (const std::exception& error) {
                message = describe(error);
            }
        }
    } else {
        // No beat will hold them: the beat's folder is left as it was.
        QCoro::Task<> removing = FileWork::run([copies = brought.copies, library, title, id] {
            MediaLibraryService::removeTrackoutCopies(copies, library, title, id);
        });
        // Waited for before the button is freed, so this list does not start a new import while
        // the copies are being removed.
        co_await removing;
    }
    if (!self)
        co_return;
    self->busy_->setBusy(false);
    if (!message.isEmpty())
        self->showError_(message);
}

void TrackoutList::deleteTrackout(const std::shared_ptr<Trackout>& trackout)
{
    if (!trackout || trackout->isDeleted())
        return;
    // No question, and the stem's file stays on disk.
    context_.remove(trackout);
    try {
        context_.save();
    } catch (const std::exception&) {
        // Left to the store's own saving, which reports what keeps failing.
    }
}

bool TrackoutList::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == list_->viewport()) {
        if (event->type() == QEvent::MouseButtonRelease) {
            auto* mouse = static_cast<QMouseEvent*>(event);
            const QPoint at = mouse->position().toPoint();
            const QModelIndex index = list_->indexAt(at);
            // The press is not looked at; a left release over the symbol deletes. trackoutAt hands
            // out a shared pointer, so the record stays alive during the call even if the removal
            // resets the rows.
            if (mouse->button() == Qt::LeftButton && index.isValid()
                && TrackoutRowDelegate::deleteRect(list_->visualRect(index)).contains(at))
                deleteTrackout(model_->trackoutAt(index.row()));
        } else if (event->type() == QEvent::ToolTip) {
            auto* help = static_cast<QHelpEvent*>(event);
            const QModelIndex index = list_->indexAt(help->pos());
            if (index.isValid() && TrackoutRowDelegate::deleteRect(list_->visualRect(index)).contains(help->pos()))
                QToolTip::showText(help->globalPos(), QStringLiteral("Удалить"), list_->viewport());
            else
                QToolTip::hideText();
            // Handled in both cases, so the view does not look for a tip of its own.
            return true;
        }
    }
    return QGroupBox::eventFilter(watched, event);
}

void TrackoutList::refresh()
{
    // A deleted beat is not read any more; the rows stay as they were last shown.
    if (beat_->isDeleted())
        return;
    model_->show(beat_->trackouts());
    empty_->setVisible(model_->rowCount() == 0);
    fitList();
}

void TrackoutList::fitList()
{
    // As tall as its rows up to a screenful; more stems scroll inside the list.
    const int rows = std::min(model_->rowCount(), visibleRows);
    // No rows give a hidden list with a height of 0, and the empty label stands in its place.
    list_->setVisible(rows > 0);
    list_->setFixedHeight(rows * (TrackoutRowDelegate::tileSide + TrackoutRowDelegate::rowSpacing));
}

} // namespace zd::ui
