#pragma once

#include "services/Community/CommunityRecords.h"

#include <QAbstractListModel>
#include <QStyledItemDelegate>

#include <vector>

namespace zd::ui {

// The sale proofs a member sees, in the server's order. A proof offers review only to the owner,
// and only while it is "pending".
class VerifiedSalesModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { StatusRole = Qt::UserRole + 1, NameRole, EvidenceRole, ReviewableRole, IdRole, StatusTextRole };

    explicit VerifiedSalesModel(QObject* parent = nullptr);

    void setSales(std::vector<VerifiedSaleItem> sales);
    const std::vector<VerifiedSaleItem>& sales() const { return sales_; }
    // Only "owner", exactly, reviews.
    void setReviewer(bool reviewer);
    bool reviewer() const { return reviewer_; }
    // While a submission or a review runs, every review pair is disabled.
    void setBusy(bool busy);
    bool busy() const { return busy_; }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    std::vector<VerifiedSaleItem> sales_;
    bool reviewer_ = false;
    bool busy_ = false;
};

// Draws a proof as a card: the title and its raw status on a badge, the submitter, the evidence,
// and for a reviewable proof the buttons "Подтвердить" and "Отклонить", which answer clicks.
class VerifiedSaleDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int cardHeight = 128;
    static constexpr int reviewHeight = 44;
    static constexpr int gap = 10;

    explicit VerifiedSaleDelegate(QObject* parent = nullptr);

    // Where a card's buttons are drawn, for an item drawn in `itemRect`.
    static QRect approveRect(const QRect& itemRect);
    static QRect rejectRect(const QRect& itemRect);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;

Q_SIGNALS:
    // status is "approved" or "rejected".
    void reviewRequested(const QString& id, const QString& status);
};

} // namespace zd::ui
