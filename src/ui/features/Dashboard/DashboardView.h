#pragma once

#include "platform/Settings.h"
#include "ui/features/Dashboard/DashboardFigures.h"

#include <QDialog>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>

class QGroupBox;
class QLabel;
class QProgressBar;
class QToolButton;
class QVBoxLayout;

namespace zd {
class ModelContainer;
class ModelContext;
}

namespace zd::ui {

class LeadStatusCard;
class MetricCard;

// "Главная": the greeting, the task goal, five business figures, the community's card, the
// contacts in four important lead statuses and the newest contacts and sales. Everything is read
// afresh from the store whenever it changes; the account page opens in a sheet that belongs to
// the dashboard, so it goes with the workbench at sign-out.
class DashboardView : public QWidget {
    Q_OBJECT
public:
    struct Environment {
        // The community's card; null or returning null: an empty slot where it goes.
        std::function<QWidget*()> communityCard;
        // The account page for the sheet; null: a notice that the page is not available.
        std::function<QWidget*()> accountPage;
    };

    // The name the greeting uses; absent reads as empty here.
    static inline const SettingKey<QString> producerNameKey { "profile.producerName", QString() };
    static constexpr int accountSheetWidth = 800;
    static constexpr int accountSheetHeight = 650;

    explicit DashboardView(std::shared_ptr<ModelContainer> store, Environment environment = {}, QWidget* parent = nullptr);
    ~DashboardView() override;

    const DashboardFigures& figures() const { return figures_; }
    // Contacts counted a turn of the event loop (65,536): a million took the window 110–160 ms
    // in one turn.
    void setContactsPerTurn(std::size_t count) { contactsPerTurn_ = std::max<std::size_t>(count, 1); }
    // Whether a count of the contacts is under way, the figures shown being the last ones.
    bool counting() const { return tally_.has_value(); }

    // The account button: opens the sheet, or brings it forward.
    void openAccount();
    // The open account sheet, or null.
    QDialog* accountSheet() const { return accountSheet_; }

    QLabel* greetingLabel() const { return greeting_; }
    QToolButton* accountButton() const { return accountButton_; }
    QLabel* progressLabel() const { return progress_; }
    QProgressBar* progressBar() const { return progressBar_; }
    // In their order: "Доход", "Продажи", "Средний чек", "Контакты", "Биты".
    const std::vector<MetricCard*>& metricCards() const { return metrics_; }
    const std::vector<LeadStatusCard*>& leadCards() const { return leadCards_; }
    QGroupBox* recentContactsBox() const { return recentContacts_; }
    QGroupBox* recentSalesBox() const { return recentSales_; }
    // Where the community's card sits.
    QWidget* communitySlot() const { return communitySlot_; }

protected:
    void hideEvent(QHideEvent* event) override;

private:
    QWidget* buildHeader();
    QWidget* buildGoal();
    QWidget* buildMetrics();
    QWidget* buildLeadCards();
    QWidget* buildRecentLists();
    void refresh();
    void tallySlice();
    void showFigures(const DashboardFigures::ContactTally& contacts);
    void fillRecent(QGroupBox* box, const std::vector<DashboardFigures::RecentRow>& rows, const QString& none, bool badges);

    std::shared_ptr<ModelContainer> store_;
    ModelContext& context_;
    Environment environment_;
    DashboardFigures figures_;
    // The contacts counted so far, a slice a turn; a refresh meanwhile counts them once more after.
    struct Tally {
        // Defined out of line: clang cannot see a nested class's default member initialisers
        // before the enclosing class is complete, and refuses `std::optional<Tally>::emplace()`.
        Tally();
        quint64 membership = 0;  // the store's, when the count began
        std::size_t next = 0;    // the position in the store's order the next slice reads from
        bool again = false;
        DashboardFigures::ContactTally contacts;
    };
    std::optional<Tally> tally_;
    std::size_t contactsPerTurn_ = 65536;
    QTimer nextSlice_;

    QLabel* eyebrow_ = nullptr;
    QLabel* greeting_ = nullptr;
    QToolButton* accountButton_ = nullptr;
    QWidget* goalCard_ = nullptr;
    QLabel* progress_ = nullptr;
    QProgressBar* progressBar_ = nullptr;
    std::vector<MetricCard*> metrics_;
    QWidget* communitySlot_ = nullptr;
    std::vector<LeadStatusCard*> leadCards_;
    QGroupBox* recentContacts_ = nullptr;
    QGroupBox* recentSales_ = nullptr;
    QPointer<QDialog> accountSheet_;
};

} // namespace zd::ui
