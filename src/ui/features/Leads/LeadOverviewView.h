#pragma once

#include <QDateTime>
#include <QWidget>

#include <functional>
#include <memory>

class QGroupBox;
class QLabel;
class QVBoxLayout;

namespace zd {
class ModelContainer;
class ModelContext;
}

namespace zd::ui {

class ImageLoader;
class MetricCard;

// "Обзор": what the stored leads and searches add up to, in four counters, the newest hot leads
// and the newest searches. Follows the store: recomputed on its coalesced change signal.
class LeadOverviewView : public QWidget {
    Q_OBJECT
public:
    static constexpr int hotLeadLimit = 8;
    static constexpr int recentSearchLimit = 5;
    static inline const QString noLeadsText = QStringLiteral("Запустите первый поиск — результаты появятся здесь.");
    static inline const QString noSearchesText = QStringLiteral("История пока пуста.");

    struct Environment {
        ImageLoader* avatars = nullptr;          // null: the application's loader
        std::function<QDateTime()> now;          // null: the system clock ("Сегодня")
    };

    LeadOverviewView(std::shared_ptr<ModelContainer> store, Environment environment, QWidget* parent = nullptr);

    MetricCard* todayCard() const { return today_; }
    MetricCard* emailCard() const { return withEmail_; }
    MetricCard* activeCard() const { return active_; }
    MetricCard* crmCard() const { return inCRM_; }
    QGroupBox* hotLeadsBox() const { return hotBox_; }
    QGroupBox* searchesBox() const { return searchBox_; }
    // The rows as shown: each row's texts joined by " | " (name and badge; source, query and count).
    QStringList hotLeadRows() const;
    QStringList searchRows() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refresh();
    void fillHotLeads();
    void fillSearches();

    std::shared_ptr<ModelContainer> store_;
    ModelContext& context_;
    Environment environment_;
    MetricCard* today_ = nullptr;
    MetricCard* withEmail_ = nullptr;
    MetricCard* active_ = nullptr;
    MetricCard* inCRM_ = nullptr;
    QGroupBox* hotBox_ = nullptr;
    QVBoxLayout* hotRows_ = nullptr;
    QGroupBox* searchBox_ = nullptr;
    QVBoxLayout* searchRows_ = nullptr;
};

} // namespace zd::ui
