/*
 * Supplies a grid with the store's loops and paints each one as a card. The model keeps two lists:
 * all loops in date order, and the shown ones that pass the search. A recordChanged signal only
 * marks what has become stale; the changed signal that follows picks the smallest update that
 * covers the marks, which is a new read, a new filter pass or a repaint of single rows. The
 * delegate takes its texts from the model's roles and asks the player whether the card's file is
 * playing.
 */
#include "ui/features/Music/LoopGrid.h"

#include "models/Models.h"
#include "services/Music/AudioPlayerService.h"
#include "store/ModelContext.h"
#include "ui/design/CardGrid.h"
#include "ui/design/ClampedText.h"
#include "ui/design/DesignSystem.h"
#include "ui/design/InterfaceTheme.h"
#include "ui/design/StatusBadge.h"
#include "ui/design/Symbols.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <utility>

namespace zd::ui {

namespace {

constexpr int padding = 16;
constexpr double cornerRadius = 25;
constexpr int artworkHeight = 145;
constexpr double artworkRadius = 20;
constexpr int artworkSymbolSize = 54;
constexpr int artworkInset = 15;
constexpr int previewSide = 48;
constexpr int previewSymbolSize = 18;
constexpr int titleLines = 2;

QRect cardRect(const QRect& cell)
{
    // Each cell gives up half the gap on every side, so neighbouring cards stand a full gap apart.
    // With a gap of 18, a cell of 278 by 290 holds a card of 260 by 272.
    constexpr int half = LoopCardDelegate::gap / 2;
    return cell.adjusted(half, half, -half, -half);
}

QRect artworkRect(const QRect& cell)
{
    // The width follows the card and the height is fixed: a card 260 wide has artwork of 228 by
    // 145.
    const QRect card = cardRect(cell).adjusted(padding, padding, -padding, -padding);
    return { card.left(), card.top(), card.width(), artworkHeight };
}

} // namespace

LoopListModel::LoopListModel(ModelContext& context, QObject* parent)
    : QAbstractListModel(parent)
    , context_(context)
{
    // The changed handler acts on the marks left by noteChange, so a record's own signal has to
    // come before the changed that covers it.
    connect(&context_, &ModelContext::recordChanged, this, &LoopListModel::noteChange);
    connect(&context_, &ModelContext::changed, this, &LoopListModel::applyChanges);
    readAll();
    refilter();
}

int LoopListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(shown_.size());
}

QVariant LoopListModel::data(const QModelIndex& index, int role) const
{
    // An invalid index has row -1, for which loopAt returns null, so the lookup is harmless before
    // the check.
    const std::shared_ptr<Loop> loop = loopAt(index.row());
    if (!index.isValid() || !loop)
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return loop->name();
    case IdRole:
        return loop->id();
    case SubtitleRole:
        return subtitle(*loop);
    case StatusRole:
        return loop->status();
    case PathRole:
        // A loop without audio gives an invalid variant, not an empty string; paint relies on this
        // to dim the preview button.
        return loop->audioPath() ? QVariant(*loop->audioPath()) : QVariant();
    default:
        return {};
    }
}

void LoopListModel::setSearch(const QString& search)
{
    // An unchanged search must not reset the model, as a reset costs the views their selection.
    if (search == search_)
        return;
    search_ = search;
    refilter();
    Q_EMIT reloaded();
}

std::shared_ptr<Loop> LoopListModel::loopAt(int row) const
{
    return row >= 0 && row < static_cast<int>(shown_.size()) ? shown_[static_cast<size_t>(row)] : nullptr;
}

std::shared_ptr<Loop> LoopListModel::loop(const QUuid& id) const
{
    // The search goes through all loops, so one hidden by the current filter is still found. An
    // unknown id gives null.
    for (const auto& loop : all_) {
        if (loop->id() == id)
            return loop;
    }
    return nullptr;
}

bool LoopListModel::matches(const Loop& loop, const QString& search)
{
    return search.isEmpty() || loop.name().contains(search, Qt::CaseInsensitive)
        || loop.genre().contains(search, Qt::CaseInsensitive);
}

QString LoopListModel::subtitle(const Loop& loop)
{
    const QString key = loop.musicalKey().isEmpty() ? QStringLiteral("Тональность не указана") : loop.musicalKey();
    return QString::number(loop.bpm()) + QStringLiteral(" BPM · ") + key;
}

void LoopListModel::noteChange(Record* record, int field)
{
    if (&record->entity() != &Loop::entityInfo())
        return;
    // A new date can move a card, and a new name or genre can add or remove one while a search is
    // on. Any other edit leaves the rows in place, so the record is only noted for a repaint.
    if (field == Loop::f_createdAt)
        orderStale_ = true;
    else if (!search_.isEmpty() && (field == Loop::f_name || field == Loop::f_genre))
        filterStale_ = true;
    else
        touched_.insert(record);
}

void LoopListModel::applyChanges()
{
    // A membership revision other than the one last seen means the stored set has to be read
    // again. After that, as after a stale filter, the shown rows are rebuilt; with neither, only
    // the touched cards are repainted.
    if (orderStale_ || context_.membershipRevision(Loop::entityInfo()) != membershipSeen_)
        readAll();
    else if (!filterStale_) {
        // The set is emptied before the signals go out, so a change noted by a listener is kept
        // for the next round.
        const auto touched = std::exchange(touched_, {});
        for (const Record* record : touched) {
            const auto row = rows_.constFind(record);
            // A touched loop that the search hides has no row and needs no repaint.
            if (row != rows_.cend())
                Q_EMIT dataChanged(index(*row), index(*row));
        }
        return;
    }
    refilter();
    Q_EMIT reloaded();
}

void LoopListModel::readAll()
{
    // Newest first: the dates are read once, not through the records at every comparison.
    std::vector<std::shared_ptr<Loop>> stored = context_.fetch<Loop>();
    // Pairs of date and position in the fetched list are sorted, latest date first. Dates 10, 30,
    // 20 give the positions 1, 2, 0. The sort is stable, so loops with equal dates keep the order
    // they were fetched in.
    std::vector<std::pair<double, size_t>> order;
    order.reserve(stored.size());
    for (size_t i = 0; i < stored.size(); ++i)
        order.emplace_back(stored[i]->createdAt().msSince1970, i);
    std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return b.first < a.first; });
    all_.clear();
    all_.reserve(stored.size());
    // Each position occurs once, so no pointer is used again after it was moved.
    for (const auto& entry : order)
        all_.push_back(std::move(stored[entry.second]));
    // Remembering the revision keeps applyChanges from reading the store again until it differs.
    // The caller has to run refilter next, since the shown rows still come from the previous read.
    membershipSeen_ = context_.membershipRevision(Loop::entityInfo());
    orderStale_ = false;
    ++reads_;
}

void LoopListModel::refilter()
{
    // The rows change only between the begin and end calls, as views require. The reset makes them
    // fetch everything anew, so pending repaints and the stale filter mark are dropped here.
    beginResetModel();
    shown_.clear();
    rows_.clear();
    touched_.clear();
    filterStale_ = false;
    for (const auto& loop : all_) {
        if (matches(*loop, search_)) {
            // The raw pointers used as keys stay valid because shown_ holds the same loops.
            rows_.insert(loop.get(), static_cast<int>(shown_.size()));
            shown_.push_back(loop);
        }
    }
    endResetModel();
}

LoopCardDelegate::LoopCardDelegate(AudioPlayerService& player, QObject* parent)
    : QStyledItemDelegate(parent)
    , player_(player)
{
}

QRect LoopCardDelegate::previewRect(const QRect& cell)
{
    const QRect artwork = artworkRect(cell);
    // QRect's right and bottom name the last pixel inside, hence the + 1. For a cell of 278 by 290
    // at the origin the artwork ends at 252 and 169, which puts the button at 190, 107 with 15
    // pixels left free on both sides.
    return { artwork.right() - artworkInset - previewSide + 1, artwork.bottom() - artworkInset - previewSide + 1, previewSide,
             previewSide };
}

QSize LoopCardDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const
{
    // A card fills its grid cell, so that a painted card and its clickable area agree.
    return CardGrid::cellFor(option, QSize(narrowestCard + gap, cardHeight + gap));
}

void LoopCardDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const QColor accent = InterfaceTheme::shared().accent();
    const qreal ratio = painter->device()->devicePixelRatioF();
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);

    // The white card; its border turns to the accent colour under the pointer.
    const QRectF card = QRectF(cardRect(option.rect)).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(card, cornerRadius, cornerRadius);
    painter->fillPath(shape, Qt::white);
    const bool hovered = option.state.testFlag(QStyle::State_MouseOver);
    painter->setPen(QPen(hovered ? accent : DS::withOpacity(DS::ink(), 0.15), 1));
    painter->drawPath(shape);

    const QRect artwork = artworkRect(option.rect);
    QPainterPath artworkShape;
    artworkShape.addRoundedRect(QRectF(artwork), artworkRadius, artworkRadius);
    painter->fillPath(artworkShape, DS::lavender());
    const QRect symbol(artwork.center().x() - artworkSymbolSize / 2, artwork.center().y() - artworkSymbolSize / 2,
                       artworkSymbolSize, artworkSymbolSize);
    painter->drawPixmap(symbol, Symbols::pixmap(QStringLiteral("waveform.path"), artworkSymbolSize, DS::withOpacity(accent, 0.65), ratio));

    const QString status = index.data(LoopListModel::StatusRole).toString();
    const QSize badge = StatusBadge::sizeFor(status);
    // A long status is held to the artwork's width less both insets and the button's side: 228 -
    // 30 - 48 = 150 on the narrowest card.
    const int badgeWidth = std::min(badge.width(), artwork.width() - 2 * artworkInset - previewSide);
    StatusBadge::paint(*painter, QRect(artwork.left() + artworkInset, artwork.top() + artworkInset, badgeWidth, badge.height()), status, accent, DS::lavender());

    // The preview: pause while this loop plays, dimmed when the loop has no file.
    const QVariant path = index.data(LoopListModel::PathRole);
    // A paused loop still has its path in the player, so isPlaying is asked as well.
    const bool playing = path.isValid() && player_.playingPath() == path.toString() && player_.isPlaying();
    const QRect preview = previewRect(option.rect);
    // The inner save and restore keep the dimming off the texts drawn below.
    painter->save();
    if (!path.isValid())
        painter->setOpacity(0.45);
    painter->setPen(Qt::NoPen);
    painter->setBrush(accent);
    painter->drawEllipse(QRectF(preview));
    // The test is on the theme's name, so a theme renamed from this one would get the white
    // symbol.
    const QColor symbolColor = InterfaceTheme::shared().name() == QStringLiteral("Лайм") ? QColor(Qt::black) : QColor(Qt::white);
    // The centre of an even-sided rectangle rounds down, and the + 1 makes up for it: 23 - 9 + 1 =
    // 15, which leaves 15 pixels on either side of an 18 pixel symbol in a 48 pixel button.
    const QRect previewSymbol(preview.center().x() - previewSymbolSize / 2 + 1, preview.center().y() - previewSymbolSize / 2 + 1,
                              previewSymbolSize, previewSymbolSize);
    painter->drawPixmap(previewSymbol, Symbols::pixmap(playing ? QStringLiteral("pause.fill") : QStringLiteral("play.fill"),
                                                       previewSymbolSize, symbolColor, ratio));
    painter->restore();

    // Name (two lines at most), then the subtitle with the open arrow.
    const QFont titleFont = DS::font(17, QFont::DemiBold);
    const QFontMetrics titleMetrics(titleFont);
    const int textLeft = artwork.left();
    const int textWidth = artwork.width();
    // Since bottom is the artwork's last pixel row, 17 leaves 16 clear rows.
    int top = artwork.bottom() + 17;
    painter->setFont(titleFont);
    painter->setPen(DS::ink());
    for (const QString& line : ClampedText::lines(index.data(Qt::DisplayRole).toString(), titleFont, textWidth, titleLines)) {
        painter->drawText(QRect(textLeft, top, textWidth, titleMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter, line);
        // The top moves on for each line drawn, so a one-line name draws the subtitle up beneath
        // it.
        top += titleMetrics.lineSpacing();
    }
    top += 7;
    const QFont caption = DS::captionFont();
    const QFontMetrics captionMetrics(caption);
    constexpr int arrow = 12;
    painter->setFont(caption);
    painter->setPen(DS::secondaryText());
    // The subtitle stops 8 pixels short of the arrow, and a longer text is cut with an ellipsis:
    // 228 - 12 - 8 = 208 on the narrowest card.
    const QRect subtitle(textLeft, top, textWidth - arrow - 8, captionMetrics.height());
    painter->drawText(subtitle, Qt::AlignLeft | Qt::AlignVCenter,
                      captionMetrics.elidedText(index.data(LoopListModel::SubtitleRole).toString(), Qt::ElideRight, subtitle.width()));
    painter->drawPixmap(QRect(textLeft + textWidth - arrow, subtitle.center().y() - arrow / 2, arrow, arrow),
                        Symbols::pixmap(QStringLiteral("arrow.up.right"), arrow, accent, ratio));
    painter->restore();
}

} // namespace zd::ui
