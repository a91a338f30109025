#pragma once

#include <QAbstractTableModel>
#include <QColor>
#include <QStyledItemDelegate>
#include <QTimer>

#include <memory>
#include <vector>

namespace zd {
class GeneratedLead;
class ModelContext;
}

namespace zd::ui {

// Every lead of a context, highest lead score first, and the rows a search text leaves of them
// (never a blacklisted lead). One model for the whole table however many leads there are: the
// rows are pointers into the sorted list, rebuilt by one pass when the text or the store changes.
// A store of many leads is read again, ordered and filtered in slices over event-loop turns (a lead
// file brings a million), the rows shown until then staying as they were; the model resets once,
// at the end.
class GeneratedLeadsModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column {
        NameColumn, TypeColumn, ProviderColumn, ActivityColumn, ScoreColumn, FollowersColumn, EmailColumn,
        CRMColumn, DeleteColumn, ColumnCount
    };
    // The CRM column's state for its delegate: true once the lead was handed over.
    static constexpr int HandedOverRole = Qt::UserRole + 1;

    explicit GeneratedLeadsModel(ModelContext& context, QObject* parent = nullptr);
    ~GeneratedLeadsModel() override;

    // Reads the context's leads again and keeps the search: at once when they are few, else over
    // several turns (rebuilding() meanwhile), ending in one model reset. A reload asked for
    // during one starts it again.
    void reload();
    bool rebuilding() const { return rebuild_ != nullptr; }
    // How many leads one turn of a reload reads, orders or lists.
    static constexpr std::size_t leadsPerTurn = 65536;
    void setSearch(const QString& search);
    const QString& search() const { return search_; }

    // Every stored lead, blacklisted ones included.
    const std::vector<std::shared_ptr<GeneratedLead>>& leads() const { return leads_; }
    std::shared_ptr<GeneratedLead> leadAt(int row) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    struct Rebuild;
    void refilter();
    // The reload's next step (a slice of reading, ordering or listing the leads); the last puts
    // the new list in place.
    void continueRebuild();
    void finishRebuild();

    ModelContext& context_;
    QString search_;
    std::vector<std::shared_ptr<GeneratedLead>> leads_;
    std::vector<int> rows_; // indexes into leads_
    std::unique_ptr<Rebuild> rebuild_;
    // The next slice's turn: a timer, so that the timers that fell due during a slice (the
    // window's own included) fire before the next one.
    QTimer* nextSlice_ = nullptr;
};

// Draws the row actions of the lead tables without a widget per row: in the CRM column the button
// "Добавить" or the badge "Добавлен", in the last column the trash button. A click on a drawn
// button is announced with the row.
class LeadActionDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    // The columns it draws buttons in; -1 for none.
    LeadActionDelegate(int crmColumn, int deleteColumn, QObject* parent = nullptr);
    void setAccent(const QColor& color) { accent_ = color; }

    // Where the button of a cell is drawn, for clicks (and tests that click).
    QRect buttonRect(const QRect& cell, int column, bool handedOver) const;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;

Q_SIGNALS:
    void addClicked(int row);
    void deleteClicked(int row);

private:
    int crmColumn_;
    int deleteColumn_;
    QColor accent_;
};

} // namespace zd::ui
