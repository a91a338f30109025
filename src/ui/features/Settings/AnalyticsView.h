#pragma once

#include "services/Settings/SalesAnalytics.h"

#include <QAbstractListModel>
#include <QLocale>
#include <QScrollArea>

#include <memory>
#include <vector>

class QLabel;
class QListView;

namespace zd {
class ModelContainer;
}

namespace zd::ui {

class MetricCard;

// The rows of "По битам": a title (or "Без названия") and its revenue as euro money.
class BeatRevenueModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { TitleRole = Qt::UserRole + 1, AmountRole };
    static inline const QString untitled = QStringLiteral("Без названия");

    using QAbstractListModel::QAbstractListModel;

    void setRows(std::vector<SalesAnalytics::BeatRevenue> rows, const QLocale& locale);
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

private:
    std::vector<SalesAnalytics::BeatRevenue> rows_;
    QStringList amounts_;
};

// "Аналитика продаж": the revenue of all sales on a card and the revenue per beat title, worked
// out again from the store whenever a sale changes. Read only.
class AnalyticsView : public QScrollArea {
    Q_OBJECT
public:
    static inline const QString noSalesHint = QStringLiteral("Добавьте продажи, чтобы увидеть статистику.");

    explicit AnalyticsView(std::shared_ptr<ModelContainer> container, QWidget* parent = nullptr);

    // The money notation; the user's system locale unless told.
    void setMoneyLocale(const QLocale& locale);
    MetricCard* revenueCard() const { return card_; }
    BeatRevenueModel* model() const { return model_; }
    QListView* rows() const { return list_; }
    QLabel* hint() const { return hint_; }

    // Reads every sale and redraws the card and the rows.
    void reload();

private:
    std::shared_ptr<ModelContainer> container_;
    QLocale locale_ = QLocale::system();
    MetricCard* card_ = nullptr;
    BeatRevenueModel* model_ = nullptr;
    QListView* list_ = nullptr;
    QLabel* hint_ = nullptr;
};

} // namespace zd::ui
