#pragma once

#include "ui/features/Music/DrumTreeNode.h"

#include <QAbstractItemModel>
#include <QStyledItemDelegate>

#include <memory>
#include <vector>

namespace zd {
class DrumKit;
class DrumSample;
}

namespace zd::ui {

// The kit's samples as the folder outline of their paths; rebuilt whenever asked to, since a
// sync or an edit may have changed any title or path.
class DrumSampleTreeModel : public QAbstractItemModel {
    Q_OBJECT
public:
    enum Role { IdRole = Qt::UserRole + 1, CategoryRole, IsFolderRole };

    explicit DrumSampleTreeModel(std::shared_ptr<DrumKit> kit, QObject* parent = nullptr);

    void rebuild();
    const std::vector<DrumTreeNode>& roots() const { return roots_; }
    std::shared_ptr<DrumSample> sampleAt(const QModelIndex& index) const;
    // The index of the node with this id (a folder path or a sample id), or an invalid one.
    QModelIndex indexOf(const QString& id) const;

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    struct Item {
        const DrumTreeNode* node;
        int parent;  // -1 at the top
        int row;
        std::vector<int> children;
    };
    void addItems(const std::vector<DrumTreeNode>& nodes, int parent, std::vector<int>& rows);
    const Item* itemOf(const QModelIndex& index) const;

    std::shared_ptr<DrumKit> kit_;
    std::vector<DrumTreeNode> roots_;
    std::vector<Item> items_;
    std::vector<int> top_;
};

// A row of the outline: folder or waveform icon and name; for a sample its category badge and
// the play and edit buttons, drawn and hit-tested here rather than as widgets per row.
class DrumSampleRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option, const QModelIndex& index) override;

    static QRect playRect(const QRect& row);
    static QRect editRect(const QRect& row);

Q_SIGNALS:
    void playRequested(const QModelIndex& index);
    void editRequested(const QModelIndex& index);
};

} // namespace zd::ui
