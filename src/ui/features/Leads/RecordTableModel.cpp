/*
 * Serves a flat table from a list of column descriptions and a list of records. The columns are
 * fixed at construction; setRecords() replaces the rows as a whole under a model reset. Cell text
 * is computed by the column's function on each request and is not cached.
 */
#include "ui/features/Leads/RecordTableModel.h"

#include "store/Record.h"

namespace zd::ui {

RecordTableModel::RecordTableModel(std::vector<Column> columns, QObject* parent)
    : QAbstractTableModel(parent)
    , columns_(std::move(columns))
{
}

void RecordTableModel::setRecords(std::vector<std::shared_ptr<Record>> records)
{
    beginResetModel();
    records_ = std::move(records);
    endResetModel();
}

std::shared_ptr<Record> RecordTableModel::recordAt(int row) const
{
    return row >= 0 && row < rowCount() ? records_[static_cast<size_t>(row)] : nullptr;
}

int RecordTableModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(records_.size());
}

int RecordTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(columns_.size());
}

QVariant RecordTableModel::data(const QModelIndex& index, int role) const
{
    const auto record = index.isValid() ? recordAt(index.row()) : nullptr;
    // The model shares ownership of its records, so one deleted from the store can still be listed
    // until the next setRecords(); its cells stay blank meanwhile.
    if (!record || record->isDeleted())
        return {};
    const Column& column = columns_[static_cast<size_t>(index.column())];
    if (role == Qt::ToolTipRole && !column.toolTip.isEmpty())
        return column.toolTip;
    // A column may have no text function, for instance one that holds just a button; calling an
    // empty std::function would throw.
    if (role == Qt::DisplayRole && column.text)
        return column.text(*record);
    return {};
}

QVariant RecordTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= columnCount())
        return {};
    return columns_[static_cast<size_t>(section)].title;
}

} // namespace zd::ui
