#include "ui/features/Sales/SaleTableModel.h"

#include "models/Models.h"
#include "ui/design/DesignSystem.h"

#include <QPainter>
#include <QPainterPath>

namespace zd::ui {

namespace {

QFont badgeFont() { return DS::font(DS::captionFont().pixelSize(), QFont::Medium); }

} // namespace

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
    const QFontMetrics metrics(badgeFont());
    const int width = std::min(option.rect.width() - 8, metrics.horizontalAdvance(text) + 18);
    const int height = metrics.height() + 8;
    const QRectF capsule(option.rect.left() + 4, option.rect.center().y() - height / 2.0, width, height);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(capsule, height / 2.0, height / 2.0);
    painter->fillPath(path, DS::withOpacity(color_, 0.15));
    painter->setPen(color_);
    painter->setFont(badgeFont());
    painter->drawText(capsule.adjusted(9, 0, -9, 0), Qt::AlignCenter, metrics.elidedText(text, Qt::ElideRight, width - 18));
    painter->restore();
}

QSize StatusBadgeDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const
{
    const QFontMetrics metrics(badgeFont());
    return QSize(metrics.horizontalAdvance(index.data().toString()) + 26, metrics.height() + 14);
}

} // namespace zd::ui
