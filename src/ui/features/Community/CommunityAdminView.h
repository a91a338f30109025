#pragma once

#include "services/Cancellation.h"
#include "services/Community/CommunityRecords.h"

#include <QCoro/QCoroTask>
#include <QWidget>

#include <vector>

class QPushButton;
class QVBoxLayout;

namespace zd {
class CloudAccount;
}

namespace zd::ui {

namespace community {
class StatusLine;
}

class VerifiedSalesView;

// The moderators' page: the members' reports against posts, each able to hide its post, and the
// sale proofs below. It checks no role itself: the server refuses whoever may not moderate.
class CommunityAdminView : public QWidget {
    Q_OBJECT
public:
    explicit CommunityAdminView(CloudAccount& account, QWidget* parent = nullptr);
    ~CommunityAdminView() override;

    const std::vector<ModerationReport>& reports() const { return reports_; }
    const QString& message() const { return message_; }
    // True from the start of a load to its end; one flag, so overlapping loads clear it early.
    bool busy() const { return busy_; }

    QCoro::Task<> load();
    // Hides the reported post, then reloads; a refusal goes to the status line.
    void hidePost(const ModerationReport& report);

    QPushButton* refreshButton() const { return refresh_; }
    community::StatusLine* statusLine() const { return status_; }
    VerifiedSalesView* salesView() const { return sales_; }

Q_SIGNALS:
    void reportsChanged();

protected:
    void showEvent(QShowEvent* event) override;

private:
    QWidget* card(const ModerationReport& report);
    void showReports();
    void setBusy(bool busy);
    void setMessage(const QString& message);

    CloudAccount& account_;
    std::vector<ModerationReport> reports_;
    QString message_;
    bool busy_ = false;
    Cancellation appearance_;

    QPushButton* refresh_ = nullptr;
    community::StatusLine* status_ = nullptr;
    QVBoxLayout* cards_ = nullptr;
    VerifiedSalesView* sales_ = nullptr;
};

} // namespace zd::ui
