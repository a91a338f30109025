/*
 * Turns a list of sales into table cells and draws the status cell as a badge. setSales swaps the
 * whole list inside a model reset, and data goes through the bounds check of saleAt before it
 * picks a column's text. The badge delegate reads that same text back through the index, so it
 * needs no link to the sale itself.
 */
#include "ui/features/Sales/SaleTableModel.h"

#include "models/Models.h"
#include "ui/design/DesignSystem.h"
#include "ui/design/StatusBadge.h"

#include <QPainter>

namespace zd::ui {

SaleTableModel::SaleTableModel(const QLocale& locale, QObject* parent)
    : QAbstractTableModel(parent)
    , locale_(locale)
{
}

void SaleTableModel::setSales(std::vector<std::shared_ptr<Sale>> sales)
{
    beginResetModel();
    sales_ = std::move(sales);
    endResetModel();
}

std::shared_ptr<Sale> SaleTableModel::saleAt(int row) const
{
    // An invalid index has row -1 and gives null here, as does any row of an empty table; callers
    // test the pointer instead of the range.
    return row >= 0 && row < rowCount() ? sales_[static_cast<size_t>(row)] : nullptr;
}

int SaleTableModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(sales_.size());
}

int SaleTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant SaleTableModel::data(const QModelIndex& index, int role) const
{
    const auto sale = index.isValid() ? saleAt(index.row()) : nullptr;
    if (!sale)
        return {};
    // Answered before the role check below, which turns away everything but the display text.
    if (role == Qt::FontRole && index.column() == TotalColumn)
        return DS::font(13, QFont::DemiBold);
    if (role != Qt::DisplayRole)
        return {};
    switch (index.column()) {
    case DateColumn:
        return locale_.toString(sale->date().toDateTime().date(), QStringLiteral("d MMM"));
    case CustomerColumn:
        return sale->customerName();
    case BeatColumn:
        return sale->beatTitle();
    case LicenseColumn:
        return sale->licenseName();
    case TotalColumn:
        return money(sale->total());
    case StatusColumn:
        return sale->statusRaw();
    default:
        return {};
    }
}

QVariant SaleTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    static const QStringList titles { QStringLiteral("Дата"), QStringLiteral("Клиент"), QStringLiteral("Бит"),
                                      QStringLiteral("Лицензия"), QStringLiteral("Сумма"), QStringLiteral("Статус") };
    return titles.value(section);
}

void StatusBadgeDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const QString text = index.data().toString();
    const QSize size = StatusBadge::sizeFor(text);
    // Keeps 4 free at either side of the cell: in a cell 100 wide the badge is at most 92, however
    // long its text.
    const QRect badge(option.rect.left() + 4, option.rect.center().y() - size.height() / 2,
                      std::min(option.rect.width() - 8, size.width()), size.height());
    StatusBadge::paint(*painter, badge, text, color_, option.palette.color(QPalette::Base));
}

QSize StatusBadgeDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const
{
    // The extra 8 is the two side margins that paint leaves; change them together.
    return StatusBadge::sizeFor(index.data().toString()) + QSize(8, 6);
}

} // namespace zd::ui
