#pragma once

#include <QAbstractListModel>
#include <QStyledItemDelegate>

#include <memory>
#include <vector>

namespace zd {
class DrumKit;
class ModelContext;
}

namespace zd::ui {

// The store's drum kits, newest first, following every change of the store.
class DrumKitListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { IdRole = Qt::UserRole + 1, InfoRole, StatusRole, CoverRole };

    explicit DrumKitListModel(ModelContext& context, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    std::shared_ptr<DrumKit> kitAt(int row) const;
    std::shared_ptr<DrumKit> kit(const QUuid& id) const;
    // "<samples> сэмплов · v<version>": the word stays whatever the number.
    static QString info(const DrumKit& kit);

Q_SIGNALS:
    void reloaded();

private:
    void reload();

    ModelContext& context_;
    std::vector<std::shared_ptr<DrumKit>> kits_;
};

// One kit card of the grid: cover, name with the open arrow, sample count and version, status.
class DrumKitCardDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int coverHeight = 180;
    static constexpr int cardInset = 10;  // half the spacing between cards
    static constexpr int cardHeight = 18 + coverHeight + 16 + 48 + 16 + 22 + 18;

    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

} // namespace zd::ui
