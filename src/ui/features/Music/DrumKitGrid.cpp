/*
 * Lists the store's kits and paints them as cards. The model keeps the kits it fetched and
 * replaces them as a whole when the store changes, then says so with `reloaded`. The delegate
 * works from the model's roles, not from the kit itself, and takes the cover from the shared
 * shelf, which may have nothing yet; the card then shows the symbol until a later paint.
 */
#include "ui/features/Music/DrumKitGrid.h"

#include "models/Models.h"
#include "services/Plural.h"
#include "store/ModelContext.h"
#include "ui/design/CardGrid.h"
#include "ui/design/DesignSystem.h"
#include "ui/design/InterfaceTheme.h"
#include "ui/design/StatusBadge.h"
#include "ui/design/Symbols.h"
#include "ui/features/Music/DrumKitCovers.h"

#include <QPainter>
#include <QPainterPath>

namespace zd::ui {

DrumKitListModel::DrumKitListModel(ModelContext& context, QObject* parent)
    : QAbstractListModel(parent)
    , context_(context)
{
    connect(&context_, &ModelContext::changed, this, &DrumKitListModel::reload);
    reload();
}

void DrumKitListModel::reload()
{
    // A full reset makes views drop their selection and indexes, so `reloaded` comes after it,
    // when rows can be looked up again.
    beginResetModel();
    kits_ = context_.fetch<DrumKit>({ {}, { { DrumKit::f_createdAt, false } }, {} });
    endResetModel();
    Q_EMIT reloaded();
}

int DrumKitListModel::rowCount(const QModelIndex& parent) const
{
    // A flat list: a valid parent is itself a row, and rows have no children.
    return parent.isValid() ? 0 : int(kits_.size());
}

std::shared_ptr<DrumKit> DrumKitListModel::kitAt(int row) const
{
    // Out of range gives null; data() leans on this, since an invalid index has row -1.
    return row >= 0 && row < int(kits_.size()) ? kits_[size_t(row)] : nullptr;
}

std::shared_ptr<DrumKit> DrumKitListModel::kit(const QUuid& id) const
{
    for (const auto& kit : kits_)
        if (kit->id() == id)
            return kit;
    return nullptr;
}

QString DrumKitListModel::info(const DrumKit& kit)
{
    // Russian needs three forms, as with 1, 2 and 5.
    static const PluralForms samples { QStringLiteral("сэмпл"), QStringLiteral("сэмпла"), QStringLiteral("сэмплов") };
    return countText(qint64(kit.samples().size()), samples) + QStringLiteral(" · v") + kit.version();
}

QVariant DrumKitListModel::data(const QModelIndex& index, int role) const
{
    const std::shared_ptr<DrumKit> kit = kitAt(index.row());
    if (!index.isValid() || !kit)
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return kit->name();
    case IdRole:
        return kit->id();
    case InfoRole:
        return info(*kit);
    case StatusRole:
        return kit->status();
    case CoverRole:
        // A kit without a cover gives an empty path, which the shelf answers with a null image, so
        // the card falls back to the symbol.
        return kit->coverPath().value_or(QString());
    default:
        return {};
    }
}

// Asks for 290 by 338: the card's 270 by 318 and an inset of 10 on each side.
QSize DrumKitCardDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const
{
    // A card fills its grid cell, less the spacing around it.
    return CardGrid::cellFor(option, { 270 + 2 * cardInset, cardHeight + 2 * cardInset });
}

void DrumKitCardDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QColor accent = InterfaceTheme::shared().accent();
    const QRectF card = QRectF(option.rect).adjusted(cardInset, cardInset, -cardInset, -cardInset);
    QPainterPath outline;
    outline.addRoundedRect(card, 26, 26);
    painter->fillPath(outline, option.state & QStyle::State_MouseOver ? DS::withOpacity(accent, 0.06) : QColor(255, 255, 255, 9));
    painter->setPen(QPen(QColor(0, 0, 0, 24), 1));
    painter->drawPath(outline);

    const QRectF inner = card.adjusted(18, 18, -18, -18);
    // The heights stacked from here must add up to cardHeight, padding included: 18 + 180 + 16 +
    // 48 + 16 + 22 + 18 = 318.
    const QRectF coverArea(inner.left(), inner.top(), inner.width(), coverHeight);
    QPainterPath coverClip;
    coverClip.addRoundedRect(coverArea, 20, 20);
    painter->fillPath(coverClip, DS::withOpacity(accent, 0.10));
    // The size asked for follows the cell's width, so a grid with wider cells asks for its covers
    // under new keys.
    const std::optional<QImage> cover
        = DrumKitCovers::Shelf::shared().cover(index.data(DrumKitListModel::CoverRole).toString(), coverArea.size().toSize());
    if (cover && !cover->isNull()) {
        // The clip has to be undone before the text is drawn, because the text lies below the
        // cover.
        painter->save();
        painter->setClipPath(coverClip);
        painter->drawImage(coverArea.topLeft(), *cover);
        painter->restore();
    } else {
        const QRectF symbol(coverArea.center().x() - 29, coverArea.center().y() - 29, 58, 58);
        painter->drawPixmap(symbol.toRect(), Symbols::pixmap(QStringLiteral("square.grid.3x3.fill"), 58, accent, painter->device()->devicePixelRatioF()));
    }

    // 24 less in width keeps the title clear of the 16-wide arrow, with a gap of 8.
    const QRectF titleArea(inner.left(), coverArea.bottom() + 16, inner.width() - 24, 48);
    painter->setPen(DS::ink());
    painter->setFont(DS::title3Font());
    QFont bold = DS::title3Font();
    bold.setBold(true);
    painter->setFont(bold);
    painter->drawText(titleArea, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, index.data(Qt::DisplayRole).toString());
    painter->drawPixmap(QRectF(inner.right() - 16, titleArea.top() + 2, 16, 16).toRect(),
                        Symbols::pixmap(QStringLiteral("arrow.up.right"), 16, DS::secondaryText(), painter->device()->devicePixelRatioF()));

    const QRectF infoArea(inner.left(), titleArea.bottom() + 16, inner.width(), 22);
    painter->setFont(DS::captionFont());
    painter->setPen(DS::secondaryText());
    painter->drawText(infoArea, Qt::AlignLeft | Qt::AlignVCenter, index.data(DrumKitListModel::InfoRole).toString());
    const QString status = index.data(DrumKitListModel::StatusRole).toString();
    const QSize badge = StatusBadge::sizeFor(status);
    const QRect badgeRect(int(infoArea.right()) - badge.width(), int(infoArea.center().y()) - badge.height() / 2,
                          badge.width(), badge.height());
    StatusBadge::paint(*painter, badgeRect, status, accent);
    painter->restore();
}

} // namespace zd::ui
