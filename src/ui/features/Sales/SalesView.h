#pragma once

#include "store/Value.h"

#include <QLocale>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <vector>

class QMenu;
class QPushButton;
class QStackedWidget;
class QTableView;

namespace zd {
class ModelContainer;
class ModelContext;
class Sale;
}

namespace zd::ui {

class EmptyState;
class MetricCard;
class SaleEditor;
class SaleTableModel;
class StatusBadgeDelegate;

// "Продажи": the ledger of the store's sales, newest first, summed up in three cards. Adding a
// sale opens it in the editor at once; a row's menu deletes it, a double click opens it. Nothing
// here saves: the store saves its changes by itself.
class SalesView : public QWidget {
    Q_OBJECT
public:
    struct Environment {
        QLocale locale = QLocale::system();  // the table's dates and the editor's amounts
    };

    static inline const QString emptyTitle = QStringLiteral("Продаж пока нет");
    static inline const QString emptyMessage = QStringLiteral("Добавьте первую продажу — аналитика пересчитается автоматически.");

    // The three cards' values for a list of sales: revenue, count and average, as shown.
    struct Cards {
        QString revenue;
        QString count;
        QString average;
    };
    static Cards cards(const std::vector<std::shared_ptr<Sale>>& sales);

    explicit SalesView(std::shared_ptr<ModelContainer> store, QWidget* parent = nullptr);
    SalesView(std::shared_ptr<ModelContainer> store, Environment environment, QWidget* parent = nullptr);
    ~SalesView() override;

    // The add action: a new paid sale dated now, open in the editor.
    void addSale();
    void deleteSales(const std::vector<std::shared_ptr<Sale>>& sales);
    SaleEditor* openSale(const std::shared_ptr<Sale>& sale);
    SaleEditor* editorSheet() const;
    // The row menu for a point of the table, not yet shown; null off the rows.
    QMenu* rowMenu(const QPoint& position);

    MetricCard* revenueCard() const { return revenue_; }
    MetricCard* countCard() const { return count_; }
    MetricCard* averageCard() const { return average_; }
    QPushButton* addButton() const { return add_; }
    EmptyState* emptyLedger() const { return empty_; }
    QTableView* table() const { return table_; }
    SaleTableModel* model() const { return model_; }

private:
    void refresh();
    void showRowMenu(const QPoint& position);

    std::shared_ptr<ModelContainer> store_;
    ModelContext& context_;
    Environment environment_;

    MetricCard* revenue_ = nullptr;
    MetricCard* count_ = nullptr;
    MetricCard* average_ = nullptr;
    QPushButton* add_ = nullptr;
    QStackedWidget* body_ = nullptr;
    EmptyState* empty_ = nullptr;
    QTableView* table_ = nullptr;
    SaleTableModel* model_ = nullptr;
    StatusBadgeDelegate* badges_ = nullptr;
    QPointer<SaleEditor> editor_;
};

} // namespace zd::ui
