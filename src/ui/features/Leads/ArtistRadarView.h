#pragma once

#include "services/Leads/ArtistRadar.h"
#include "services/Leads/ArtistRadarSearch.h"
#include "ui/features/Leads/ArtistBeatDraftView.h"

#include <QDialog>
#include <QMenu>

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QSet>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <memory>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QTableView;

namespace zd {
class CloudAccount;
class GeneratedLead;
class MailComposer;
class ModelContainer;
}

namespace zd::ui {

class RadarResultsModel;
class RadarRowDelegate;

// The artist radar: the stored search settings, the start and stop of a search, its counts and
// status line, the table of radar leads with their evidence, exclusion, CRM hand-over and mail
// draft. Built afresh each time its tab is shown; a search it started goes on after it is gone.
// Every show copies the radar contacts into the CRM contacts they were handed to.
class ArtistRadarView : public QWidget {
    Q_OBJECT
public:
    struct Environment {
        CloudAccount* account = nullptr;   // null: CloudAccount::shared(); its store must be open
        ArtistRadarSearch::Environment search; // its account is the one above
        MailComposer* composer = nullptr;  // null: the desktop's
        // How much of the back-fill and of a hand-over one turn of the event loop does.
        RecordPass::Turn turn;
    };

    explicit ArtistRadarView(Environment environment, QWidget* parent = nullptr);
    ~ArtistRadarView() override;

    // What the user sees and touches, for the screen's tests.
    QLineEdit* styleField() const { return style_; }
    QComboBox* languagePicker() const { return language_; }
    QComboBox* daysPicker() const { return days_; }
    QComboBox* audiencePicker() const { return audience_; }
    QComboBox* limitPicker() const { return limit_; }
    QCheckBox* emailSwitch() const { return emailOnly_; }
    QWidget* settingsBox() const { return settingsBox_; }
    QPushButton* startButton() const { return start_; }
    QPushButton* stopButton() const { return stop_; }
    QString countsText() const;
    QString savedText() const;
    QString message() const;
    QTableView* table() const { return table_; }
    RadarResultsModel* results() const { return results_; }
    RadarRowDelegate* delegate() const { return delegate_; }
    QWidget* emptyState() const;
    QDialog* evidenceSheet() const { return evidence_; }
    ArtistBeatDraftView* draftSheet() const { return draft_; }
    QMenu* contactMenu() const { return menu_; }
    // The search this radar follows; null when none or once it has ended.
    ArtistRadarSearch* search() const { return search_; }

    void exclude(GeneratedLead& lead);
    // Hands the lead over to the CRM over the window's turns; a click on a lead already being
    // handed over does nothing.
    void addToCRM(const std::shared_ptr<GeneratedLead>& lead);
    void openEvidence(const std::shared_ptr<GeneratedLead>& lead);
    void openDraft(const std::shared_ptr<GeneratedLead>& lead);

protected:
    void showEvent(QShowEvent* event) override;

private:
    QWidget* buildSettings();
    QWidget* buildControls();
    void loadSettings();
    void storeSettings();
    void start();
    void follow(ArtistRadarSearch* search);
    void showSearchState();
    QCoro::Task<> backfillCRMContacts();
    QCoro::Task<> handOver(std::shared_ptr<GeneratedLead> lead);
    // Whether the account's store is still the one this radar was built on: the back-fill and a
    // hand-over go on when the radar is hidden, and change nothing in another account's store.
    std::function<bool()> storeStays() const;
    void setMessage(const QString& message);
    void showResultsCount();
    void onTriggered(int control, int row, const QPoint& globalPosition);
    ArtistSearchOptions options() const;

    Environment environment_;
    CloudAccount& account_;
    std::shared_ptr<ModelContainer> store_;

    QWidget* settingsBox_ = nullptr;
    QLineEdit* style_ = nullptr;
    QComboBox* language_ = nullptr;
    QComboBox* days_ = nullptr;
    QComboBox* audience_ = nullptr;
    QComboBox* limit_ = nullptr;
    QCheckBox* emailOnly_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QPushButton* start_ = nullptr;
    QPushButton* stop_ = nullptr;
    QLabel* counts_ = nullptr;
    QLabel* saved_ = nullptr;
    QLabel* message_ = nullptr;
    QStackedWidget* tableStack_ = nullptr;
    QTableView* table_ = nullptr;
    RadarResultsModel* results_ = nullptr;
    RadarRowDelegate* delegate_ = nullptr;
    QPointer<QDialog> evidence_;
    QPointer<ArtistBeatDraftView> draft_;
    QPointer<QMenu> menu_;

    QSet<QUuid> handingOver_;
    QPointer<ArtistRadarSearch> search_;
    quint64 searchGeneration_ = 0;
    bool running_ = false;
    int processed_ = 0;
    int added_ = 0;
};

} // namespace zd::ui
