#pragma once

#include "services/Cancellation.h"
#include "services/Community/CommunityRecords.h"

#include <QCoro/QCoroTask>
#include <QWidget>

class QDateEdit;
class QListView;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace zd {
class CloudAccount;
}

namespace zd::ui {

namespace community {
class StatusLine;
}

class VerifiedSalesModel;
class VerifiedSaleDelegate;

// The form that sends one sale for review, and the proofs the server lists for the member (all of
// them for the owner, who approves or rejects pending ones). Only confirmed proofs count in the
// leaderboard. Loads each time it comes on screen and after each successful send or review.
class VerifiedSalesView : public QWidget {
    Q_OBJECT
public:
    // An evidence needs this many characters as a reader counts them.
    static constexpr int minimumEvidence = 10;
    // Characters as a reader counts them: an emoji or a letter with its accents is one.
    static int visibleLength(const QString& text);
    // The sale date as the server takes it: whole milliseconds since 1970, the fraction dropped.
    static qint64 soldAtMilliseconds(double secondsSince1970);

    explicit VerifiedSalesView(CloudAccount& account, QWidget* parent = nullptr);
    ~VerifiedSalesView() override;

    const std::vector<VerifiedSaleItem>& sales() const;
    const QString& error() const { return error_; }
    bool busy() const { return busy_; }
    // The sale date being entered, in seconds since 1970 (the moment the form was made at first).
    double date() const { return date_; }
    void setDate(double secondsSince1970);

    QCoro::Task<> load();
    QCoro::Task<> submit();
    QCoro::Task<> review(VerifiedSaleItem item, QString status);

    QLineEdit* titleField() const { return title_; }
    QPlainTextEdit* evidenceField() const { return evidence_; }
    QDateEdit* datePicker() const { return datePicker_; }
    QPushButton* submitButton() const { return submit_; }
    QListView* list() const { return list_; }
    community::StatusLine* statusLine() const { return status_; }

Q_SIGNALS:
    // A review went through: the leaderboard may have changed.
    void reviewed();

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void setError(const QString& error);
    void setBusy(bool busy);
    void updateSubmit();
    void fitList();
    void copyEvidence();
    void reviewById(const QString& id, const QString& status);

    CloudAccount& account_;
    QString error_;
    bool busy_ = false;
    double date_ = 0;
    Cancellation appearance_;

    QLineEdit* title_ = nullptr;
    QDateEdit* datePicker_ = nullptr;
    QPlainTextEdit* evidence_ = nullptr;
    QPushButton* submit_ = nullptr;
    community::StatusLine* status_ = nullptr;
    QListView* list_ = nullptr;
    VerifiedSalesModel* model_ = nullptr;
    VerifiedSaleDelegate* delegate_ = nullptr;
};

} // namespace zd::ui
