#pragma once

#include "services/Community/CommunityRecords.h"

#include <QAbstractListModel>
#include <QPointer>
#include <QStyledItemDelegate>

class QAbstractItemView;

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
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    std::vector<VerifiedSaleItem> sales_;
    bool reviewer_ = false;
    bool busy_ = false;
};

// Draws a proof as a card: the title and its raw status on a badge, the submitter, the whole
// evidence wrapped over as many lines as it takes (a link too long for a line is broken inside),
// and for a reviewable proof the buttons "Подтвердить" and "Отклонить", which answer clicks. A
// click on the evidence opens it in a read-only editor over the card, for selecting and copying.
class VerifiedSaleDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int gap = 10;

    // The delegate of `view`, whose width the cards take.
    explicit VerifiedSaleDelegate(QAbstractItemView* view);

    // Where a card's parts are drawn, for an item drawn in `itemRect`.
    static QRect approveRect(const QRect& itemRect);
    static QRect rejectRect(const QRect& itemRect);
    QRect evidenceRect(const QRect& itemRect, const QModelIndex& index) const;
    // The evidence as its lines are drawn at a width.
    static QStringList evidenceLines(const QString& evidence, int width);
    // The height of a card with its gap, at the width of an item.
    int rowHeight(const QModelIndex& index, int itemWidth) const;
    // How many times evidence was wrapped since the delegate was made: each row's lines are kept
    // for the width they were wrapped at, until its evidence or that width changes.
    int wraps() const { return wraps_; }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

Q_SIGNALS:
    // status is "approved" or "rejected".
    void reviewRequested(const QString& id, const QString& status);

private:
    // One row's evidence as wrapped last: sizing, painting and the editor's place read it.
    struct WrappedEvidence {
        QString evidence;
        int width = -1;
        QStringList lines;
    };
    // The card's fixed heights, read from its fonts once: a list of thousands of proofs asks for
    // them with every row.
    struct Measures {
        int title;   // the title row, as high as the status badge and a little
        int caption; // the submitter's line
        int line;    // one line of evidence
    };
    int nameTop(const QRect& area) const;
    int evidenceTop(const QRect& area) const;
    const QStringList& wrappedEvidence(const QModelIndex& index, int width) const;
    void watch(const QAbstractItemModel* model) const;
    void forgetWrapped() const { wrapped_.clear(); }

    QAbstractItemView* view_;
    Measures measures_;
    mutable std::vector<WrappedEvidence> wrapped_;
    mutable QPointer<const QAbstractItemModel> watched_;
    mutable int wraps_ = 0;
};

} // namespace zd::ui
