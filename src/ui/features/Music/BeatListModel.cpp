/*
 * Keeps the beat list in two steps: reload fetches the store's beats into all_, and refilter
 * copies those that pass the search into shown_, the rows a view sees. A store change runs both
 * steps, a new search text only the second. Lookups with beat and contains go to all_, so a beat
 * hidden by the search still counts as present, while rowOf and beatAt speak of visible rows. The
 * delegate draws a row from the model's roles and never touches a Beat itself.
 */
#include "ui/features/Music/BeatListModel.h"

#include "models/Models.h"
#include "store/ModelContext.h"
#include "ui/design/DesignSystem.h"
#include "ui/design/InterfaceTheme.h"
#include "ui/design/StatusBadge.h"
#include "ui/design/Symbols.h"
#include "ui/features/Music/MusicWidgets.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace zd::ui {

BeatListModel::BeatListModel(ModelContext& context, QObject* parent)
    : QAbstractListModel(parent)
    , context_(context)
{
    // The signal reports later changes only, so the first load is a direct call. Its reloaded
    // signal fires before anyone can be connected; an owner has to read the initial state itself.
    connect(&context_, &ModelContext::changed, this, &BeatListModel::reload);
    reload();
}

int BeatListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(shown_.size());
}

QVariant BeatListModel::data(const QModelIndex& index, int role) const
{
    // An invalid index has row -1, which beatAt answers with null, so asking before the validity
    // test does no harm.
    const std::shared_ptr<Beat> beat = beatAt(index.row());
    if (!index.isValid() || !beat)
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return beat->title();
    case IdRole:
        return beat->id();
    case SubtitleRole:
        return subtitle(*beat);
    case StatusRole:
        return beat->statusRaw();
    default:
        return {};
    }
}

void BeatListModel::setSearch(const QString& search)
{
    if (search == search_)
        return;
    search_ = search;
    refilter();
}

bool BeatListModel::contains(const QUuid& id) const
{
    return beat(id) != nullptr;
}

std::shared_ptr<Beat> BeatListModel::beat(const QUuid& id) const
{
    for (const auto& beat : all_) {
        if (beat->id() == id)
            return beat;
    }
    return nullptr;
}

std::shared_ptr<Beat> BeatListModel::beatAt(int row) const
{
    if (row < 0 || row >= static_cast<int>(shown_.size()))
        return nullptr;
    return shown_[static_cast<size_t>(row)];
}

// Returns -1 also for a beat that exists but is filtered out; use contains to tell that from a
// deleted one.
int BeatListModel::rowOf(const QUuid& id) const
{
    for (size_t row = 0; row < shown_.size(); ++row) {
        if (shown_[row]->id() == id)
            return static_cast<int>(row);
    }
    return -1;
}

// A hit in either field is enough: "trap" finds a beat titled "Night" whose genre is "Trap".
bool BeatListModel::matches(const Beat& beat, const QString& search)
{
    return search.isEmpty() || beat.title().contains(search, Qt::CaseInsensitive)
        || beat.genre().contains(search, Qt::CaseInsensitive);
}

QString BeatListModel::subtitle(const Beat& beat)
{
    return QStringLiteral("%1 BPM · %2").arg(beat.bpm()).arg(beat.musicalKey());
}

void BeatListModel::reload()
{
    FetchDescriptor<Beat> newestFirst;
    newestFirst.sortBy = { { Beat::f_createdAt, false } };
    all_ = context_.fetch<Beat>(newestFirst);
    refilter();
    // Sent after refilter, so listeners already see the new rows, and sent even when the rows
    // stayed the same.
    Q_EMIT reloaded();
}

void BeatListModel::refilter()
{
    std::vector<std::shared_ptr<Beat>> shown;
    for (const auto& beat : all_) {
        if (matches(*beat, search_))
            shown.push_back(beat);
    }
    // Compares record pointers in order. An edited title leaves both vectors equal and is
    // announced as a data change; an added, removed or moved beat needs the full reset. With no
    // rows there is no valid index to announce.
    if (shown == shown_) {
        if (!shown_.empty())
            Q_EMIT dataChanged(index(0), index(rowCount() - 1));
        return;
    }
    beginResetModel();
    shown_ = std::move(shown);
    endResetModel();
}

void BeatRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const QColor accent = InterfaceTheme::shared().accent();
    const QRect area = option.rect.adjusted(spacing, verticalPadding, -spacing, -verticalPadding);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);

    // The selection is a pale accent plate, so that the accent tile and badge stay readable on it.
    const QColor plateColour = MusicWidgets::paintRowPlate(*painter, option, 12);

    const QRect tile(area.left(), area.center().y() - tileSide / 2, tileSide, tileSide);
    MusicWidgets::paintWaveformTile(*painter, tile, accent);

    // The status capsule at the trailing edge.
    const QString status = index.data(BeatListModel::StatusRole).toString();
    const QSize badgeSize = StatusBadge::sizeFor(status);
    // The capsule gets at most a third of the row, so a long status cannot push the title out: a
    // 400 px row leaves an area of 376 and a cap of 125.
    const int badgeWidth = std::min(badgeSize.width(), area.width() / 3);
    const QRect badge(area.right() - badgeWidth, area.center().y() - badgeSize.height() / 2, badgeWidth, badgeSize.height());
    StatusBadge::paint(*painter, badge, status, accent, plateColour);

    // Title and subtitle between them.
    const QRect text(tile.right() + spacing, area.top(), badge.left() - spacing - tile.right() - spacing, area.height());
    QFont titleFont = option.font;
    titleFont.setWeight(QFont::Medium);
    const QFontMetrics titleMetrics(titleFont);
    const QFont captionFont = DS::captionFont();
    const QFontMetrics captionMetrics(captionFont);
    const int block = titleMetrics.height() + 2 + captionMetrics.height();
    const int top = text.center().y() - block / 2;
    painter->setFont(titleFont);
    painter->setPen(option.palette.color(QPalette::Text));
    painter->drawText(QRect(text.left(), top, text.width(), titleMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                      titleMetrics.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, text.width()));
    painter->setFont(captionFont);
    painter->setPen(DS::secondaryText());
    painter->drawText(QRect(text.left(), top + titleMetrics.height() + 2, text.width(), captionMetrics.height()),
                      Qt::AlignLeft | Qt::AlignVCenter,
                      captionMetrics.elidedText(index.data(BeatListModel::SubtitleRole).toString(), Qt::ElideRight, text.width()));
    painter->restore();
}

QSize BeatRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const
{
    return { option.rect.width(), tileSide + 2 * verticalPadding };
}

} // namespace zd::ui
