#pragma once

#include "services/Cloud/CloudReplies.h"

#include <QAbstractListModel>
#include <QStyledItemDelegate>

#include <optional>
#include <vector>

namespace zd::ui {

// The accounts of the administration's list, in the order received, with the highlighted one.
class AdminUserListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { idRole = Qt::UserRole + 1, emailRole, summaryRole, initialRole, selectedRole };

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    const std::vector<CloudUser>& users() const { return users_; }
    void replace(std::vector<CloudUser> users);
    void append(std::vector<CloudUser> users);
    void setSelected(const std::optional<QString>& id);

    // The lead count as a plain number (0 when unknown), " лидов · " and the role label.
    static QString summary(const CloudUser& user);

private:
    std::vector<CloudUser> users_;
    std::optional<QString> selected_;
};

// Paints one account row: the initial on an accent square, name, e-mail and the summary line, on
// a rounded background tinted while the row is the highlighted one.
class AdminUserRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    static constexpr int rowHeight = 66;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

} // namespace zd::ui
