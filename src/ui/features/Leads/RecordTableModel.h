#pragma once

#include <QAbstractTableModel>

#include <functional>
#include <memory>
#include <vector>

namespace zd {
class Record;
}

namespace zd::ui {

// A read-only table of records, one row each, with columns given as a title and the text a record
// shows in it. For the small tables of the lead generator (search history, blacklist).
class RecordTableModel : public QAbstractTableModel {
public:
    struct Column {
        QString title;
        std::function<QString(const Record&)> text;
        QString toolTip;
    };

    explicit RecordTableModel(std::vector<Column> columns, QObject* parent = nullptr);

    void setRecords(std::vector<std::shared_ptr<Record>> records);
    std::shared_ptr<Record> recordAt(int row) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    std::vector<Column> columns_;
    std::vector<std::shared_ptr<Record>> records_;
};

} // namespace zd::ui
