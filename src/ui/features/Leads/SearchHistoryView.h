#pragma once

#include <QLocale>
#include <QWidget>

#include <memory>

class QPushButton;
class QStackedWidget;
class QTableView;

namespace zd {
class ModelContainer;
class ModelContext;
}

namespace zd::ui {

class EmptyState;
class LeadActionDelegate;
class RecordTableModel;

// "История поиска": one row per search record, newest first, with its counters and state; a row
// can be deleted, or all of them. The leads a run found stay.
class SearchHistoryView : public QWidget {
    Q_OBJECT
public:
    enum Column { SourceColumn, ModeColumn, QueryColumn, DateColumn, ProcessedColumn, NewColumn, DuplicatesColumn,
                  StateColumn, DeleteColumn };

    explicit SearchHistoryView(std::shared_ptr<ModelContainer> store, const QLocale& locale = QLocale(QStringLiteral("ru_RU")),
                               QWidget* parent = nullptr);

    void deleteRow(int row);
    void clearHistory();

    QPushButton* clearButton() const { return clear_; }
    QTableView* table() const { return table_; }
    RecordTableModel* model() const { return model_; }
    EmptyState* emptyState() const { return empty_; }
    bool showsEmptyState() const;

private:
    void refresh();

    std::shared_ptr<ModelContainer> store_;
    ModelContext& context_;
    QPushButton* clear_ = nullptr;
    QStackedWidget* body_ = nullptr;
    EmptyState* empty_ = nullptr;
    QTableView* table_ = nullptr;
    RecordTableModel* model_ = nullptr;
    LeadActionDelegate* actions_ = nullptr;
};

// "Чёрный список": the excluded profiles, newest first; it only shows them.
class LeadBlacklistView : public QWidget {
    Q_OBJECT
public:
    explicit LeadBlacklistView(std::shared_ptr<ModelContainer> store, const QLocale& locale = QLocale(QStringLiteral("ru_RU")),
                               QWidget* parent = nullptr);

    QTableView* table() const { return table_; }
    RecordTableModel* model() const { return model_; }
    EmptyState* emptyState() const { return empty_; }
    bool showsEmptyState() const;

private:
    void refresh();

    std::shared_ptr<ModelContainer> store_;
    ModelContext& context_;
    QStackedWidget* body_ = nullptr;
    EmptyState* empty_ = nullptr;
    QTableView* table_ = nullptr;
    RecordTableModel* model_ = nullptr;
};

} // namespace zd::ui
