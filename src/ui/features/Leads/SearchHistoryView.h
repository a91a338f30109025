#pragma once

#include "ui/features/Leads/RecordTableModel.h"

#include <QLocale>
#include <QWidget>

#include <memory>

class QPushButton;
class QStackedWidget;
class QTableView;
class QVBoxLayout;

namespace zd {
class ModelContainer;
class ModelContext;
}

namespace zd::ui {

class EmptyState;
class LeadActionDelegate;

// A table of one record type newest first, with an empty state in its place while there are no
// records; follows the store.
class RecordTableView : public QWidget {
    Q_OBJECT
public:
    QTableView* table() const { return table_; }
    RecordTableModel* model() const { return model_; }
    EmptyState* emptyState() const { return empty_; }
    bool showsEmptyState() const;

protected:
    RecordTableView(std::shared_ptr<ModelContainer> store, std::vector<RecordTableModel::Column> columns,
                    const QString& emptyIcon, const QString& emptyTitle, QWidget* parent);

    // The records to show now.
    virtual std::vector<std::shared_ptr<Record>> records() = 0;
    virtual void refresh();
    // Call at the end of the subclass's constructor.
    void follow();

    std::shared_ptr<ModelContainer> store_;
    ModelContext& context_;
    QVBoxLayout* column_ = nullptr;

private:
    QStackedWidget* body_ = nullptr;
    EmptyState* empty_ = nullptr;
    QTableView* table_ = nullptr;
    RecordTableModel* model_ = nullptr;
};

// "История поиска": one row per search record, newest first, with its counters and state; a row
// can be deleted, or all of them. The leads a run found stay.
class SearchHistoryView : public RecordTableView {
    Q_OBJECT
public:
    enum Column { SourceColumn, ModeColumn, QueryColumn, DateColumn, ProcessedColumn, NewColumn, DuplicatesColumn,
                  StateColumn, DeleteColumn };

    explicit SearchHistoryView(std::shared_ptr<ModelContainer> store, const QLocale& locale = QLocale(QStringLiteral("ru_RU")),
                               QWidget* parent = nullptr);

    void deleteRow(int row);
    void clearHistory();
    QPushButton* clearButton() const { return clear_; }

protected:
    std::vector<std::shared_ptr<Record>> records() override;
    void refresh() override;

private:
    QPushButton* clear_ = nullptr;
    LeadActionDelegate* actions_ = nullptr;
};

// "Чёрный список": the excluded profiles, newest first; it only shows them.
class LeadBlacklistView : public RecordTableView {
    Q_OBJECT
public:
    explicit LeadBlacklistView(std::shared_ptr<ModelContainer> store, const QLocale& locale = QLocale(QStringLiteral("ru_RU")),
                               QWidget* parent = nullptr);

protected:
    std::vector<std::shared_ptr<Record>> records() override;
};

} // namespace zd::ui
