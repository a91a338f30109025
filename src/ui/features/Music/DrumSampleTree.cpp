/*
 * Presents a drum kit's samples to a tree view and paints each row, buttons included. A rebuild
 * turns the kit into nodes and flattens them into one list, where an index's internal id is a
 * position, so going from an index to its node, parent or children is an array read. That list
 * points into the stored nodes, so both are replaced together inside a model reset. The delegate
 * reads rows through the model's roles and uses the same two rectangles to draw the buttons and to
 * match a mouse release, which it reports as a signal.
 */
#include "ui/features/Music/DrumSampleTree.h"

#include "models/Models.h"
#include "ui/design/DesignSystem.h"
#include "ui/design/InterfaceTheme.h"
#include "ui/design/StatusBadge.h"
#include "ui/design/Symbols.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace zd::ui {

namespace {

constexpr int kRowHeight = 34;
constexpr int kButton = 22;

} // namespace

DrumSampleTreeModel::DrumSampleTreeModel(std::shared_ptr<DrumKit> kit, QObject* parent)
    : QAbstractItemModel(parent)
    , kit_(std::move(kit))
{
    rebuild();
}

void DrumSampleTreeModel::rebuild()
{
    beginResetModel();
    items_.clear();
    top_.clear();
    // A null or deleted kit gives an empty outline. Assigning here destroys the nodes the old
    // items pointed to, so the items are cleared before it and refilled right after.
    roots_ = kit_ && !kit_->isDeleted() ? DrumTreeNode::make(kit_->samples()) : std::vector<DrumTreeNode> {};
    addItems(roots_, -1, top_);
    endResetModel();
}

// Appends the nodes depth first and collects the positions of this level in `rows`. A folder Kicks
// holding A and B, followed by a sample Snare, fills items 0 to 3: `top_` becomes {0, 3} and the
// children of Kicks {1, 2}.
void DrumSampleTreeModel::addItems(const std::vector<DrumTreeNode>& nodes, int parent, std::vector<int>& rows)
{
    for (size_t row = 0; row < nodes.size(); ++row) {
        const int at = int(items_.size());
        items_.push_back({ &nodes[row], parent, int(row), {} });
        rows.push_back(at);
        if (nodes[row].children) {
            std::vector<int> children;
            addItems(*nodes[row].children, at, children);
            // Stored by position and only after the recursion: the nested calls grow `items_`,
            // which can move its storage and would leave a reference taken earlier dangling.
            items_[size_t(at)].children = std::move(children);
        }
    }
}

const DrumSampleTreeModel::Item* DrumSampleTreeModel::itemOf(const QModelIndex& index) const
{
    if (!index.isValid() || index.internalId() >= items_.size())
        return nullptr;
    return &items_[index.internalId()];
}

std::shared_ptr<DrumSample> DrumSampleTreeModel::sampleAt(const QModelIndex& index) const
{
    const Item* item = itemOf(index);
    return item ? item->node->sample : nullptr;
}

QModelIndex DrumSampleTreeModel::indexOf(const QString& id) const
{
    // A linear scan over folders and samples at every depth. Ids outlive a rebuild while plain
    // indexes don't, so a row can be found again by its id afterwards.
    for (size_t at = 0; at < items_.size(); ++at)
        if (items_[at].node->id == id)
            return createIndex(items_[at].row, 0, quintptr(at));
    return {};
}

QModelIndex DrumSampleTreeModel::index(int row, int column, const QModelIndex& parent) const
{
    if (column != 0 || row < 0)
        return {};
    const Item* owner = itemOf(parent);
    const std::vector<int>& rows = owner ? owner->children : top_;
    // No owner means the top level only when the parent is invalid. A valid parent without an item
    // must get no rows, or it would show the top level as its own children.
    if (parent.isValid() && !owner)
        return {};
    if (row >= int(rows.size()))
        return {};
    return createIndex(row, 0, quintptr(rows[size_t(row)]));
}

QModelIndex DrumSampleTreeModel::parent(const QModelIndex& child) const
{
    const Item* item = itemOf(child);
    if (!item || item->parent < 0)
        return {};
    // The row is the parent's place among its siblings, the id its place in `items_`. The two
    // differ: with items Kicks, A, B, Snare, the last is row 1 but item 3.
    return createIndex(items_[size_t(item->parent)].row, 0, quintptr(item->parent));
}

int DrumSampleTreeModel::rowCount(const QModelIndex& parent) const
{
    if (!parent.isValid())
        return int(top_.size());
    const Item* item = itemOf(parent);
    return item ? int(item->children.size()) : 0;
}

int DrumSampleTreeModel::columnCount(const QModelIndex&) const
{
    return 1;
}

QVariant DrumSampleTreeModel::data(const QModelIndex& index, int role) const
{
    const Item* item = itemOf(index);
    if (!item)
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return item->node->name;
    case IdRole:
        return item->node->id;
    case CategoryRole:
        return item->node->sample ? item->node->sample->category() : QString();
    case IsFolderRole:
        return item->node->isFolder();
    default:
        return {};
    }
}

Qt::ItemFlags DrumSampleTreeModel::flags(const QModelIndex& index) const
{
    // Rows are never selected: their two buttons are their only actions.
    return index.isValid() ? Qt::ItemIsEnabled : Qt::NoItemFlags;
}

QRect DrumSampleRowDelegate::editRect(const QRect& row)
{
    // Measured from the right edge, so the buttons line up at every depth of indentation. In a row
    // 400 wide starting at 0, `right()` is 399: this button starts at 369 and the play button at
    // 339.
    return { row.right() - 8 - kButton, row.center().y() - kButton / 2, kButton, kButton };
}

QRect DrumSampleRowDelegate::playRect(const QRect& row)
{
    return editRect(row).translated(-kButton - 8, 0);
}

QSize DrumSampleRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    return { QStyledItemDelegate::sizeHint(option, index).width(), kRowHeight };
}

void DrumSampleRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // The view paints its rows with one painter, so the hint, pen and font set here must be undone
    // at the end.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QColor accent = InterfaceTheme::shared().accent();
    const bool folder = index.data(DrumSampleTreeModel::IsFolderRole).toBool();
    const qreal ratio = painter->device()->devicePixelRatioF();
    const QRect row = option.rect;
    const QRect icon(row.left() + 4, row.center().y() - 8, 16, 16);
    painter->drawPixmap(icon, folder ? Symbols::pixmap(QStringLiteral("folder.fill"), 16, QColor(0, 122, 255), ratio)
                                     : Symbols::pixmap(QStringLiteral("waveform"), 16, accent, ratio));
    // Where the name must stop. A folder's name runs almost to the row's edge; a sample's ends 10
    // pixels before the badge, whose width depends on its category.
    int right = row.right() - 8;
    if (!folder) {
        painter->drawPixmap(playRect(row), Symbols::pixmap(QStringLiteral("play.circle.fill"), kButton, accent, ratio));
        painter->drawPixmap(editRect(row), Symbols::pixmap(QStringLiteral("slider.horizontal.3"), kButton, DS::secondaryText(), ratio));
        const QString category = index.data(DrumSampleTreeModel::CategoryRole).toString();
        const QSize size = StatusBadge::sizeFor(category);
        const QRect badge(playRect(row).left() - 10 - size.width(), row.center().y() - size.height() / 2, size.width(),
                          size.height());
        StatusBadge::paint(*painter, badge, category, accent);
        right = badge.left() - 10;
    }
    painter->setPen(DS::ink());
    // The same font that `option.fontMetrics` measures, so the elided name fits the width it was
    // cut to.
    painter->setFont(option.font);
    const QRect text(icon.right() + 8, row.top(), right - icon.right() - 8, row.height());
    painter->drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
                      option.fontMetrics.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, text.width()));
    painter->restore();
}

bool DrumSampleRowDelegate::editorEvent(QEvent* event, QAbstractItemModel*, const QStyleOptionViewItem& option, const QModelIndex& index)
{
    // Folder rows have no buttons, so a release there is left to the view, as is one on a sample
    // outside both rectangles.
    if (event->type() != QEvent::MouseButtonRelease || index.data(DrumSampleTreeModel::IsFolderRole).toBool())
        return false;
    const QPoint at = static_cast<QMouseEvent*>(event)->position().toPoint();
    if (playRect(option.rect).contains(at)) {
        Q_EMIT playRequested(index);
        return true;
    }
    if (editRect(option.rect).contains(at)) {
        Q_EMIT editRequested(index);
        return true;
    }
    return false;
}

} // namespace zd::ui
