#pragma once

#include <QAbstractTableModel>
#include <QColor>
#include <QLocale>
#include <QStyledItemDelegate>

#include <memory>
#include <vector>

namespace zd {
class Sale;
}

namespace zd::ui {

// The ledger's table: one row per sale in the order given, the columns "Дата", "Клиент", "Бит",
// "Лицензия", "Сумма" and "Статус".
class SaleTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { DateColumn, CustomerColumn, BeatColumn, LicenseColumn, TotalColumn, StatusColumn, ColumnCount };

    explicit SaleTableModel(const QLocale& locale, QObject* parent = nullptr);

    void setSales(std::vector<std::shared_ptr<Sale>> sales);
    const std::vector<std::shared_ptr<Sale>>& sales() const { return sales_; }
    std::shared_ptr<Sale> saleAt(int row) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    QLocale locale_;
    std::vector<std::shared_ptr<Sale>> sales_;
};

// Paints the status column as a badge: the stored text in a capsule of the accent colour.
class StatusBadgeDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void setColor(const QColor& color) { color_ = color; }
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    QColor color_;
};

} // namespace zd::ui
