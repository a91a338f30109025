#pragma once

#include "services/Cloud/CloudWorkspace.h"

#include <QAbstractTableModel>

#include <memory>
#include <optional>
#include <vector>

namespace zd::ui {

// The leads of a shown workspace that match the lead search, in the workspace's order: "Имя",
// "Статус", "Почта" and the number of comments. Filtering keeps a list of positions, so a
// workspace of many thousands of leads stays responsive while the search is typed.
class AdminLeadTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { nameColumn, statusColumn, emailColumn, commentsColumn, columnCount_ };
    static constexpr int idRole = Qt::UserRole + 1;

    explicit AdminLeadTableModel(std::shared_ptr<const WorkspaceReply> workspace, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    void setSearch(const QString& search);
    const QString& search() const { return search_; }
    // The row showing the lead with that id; none when the search hides it.
    std::optional<int> rowOf(const QString& id) const;
    const CloudLead& leadAt(int row) const;

private:
    const std::vector<CloudLead>& leads() const { return workspace_->data.contacts; }

    std::shared_ptr<const WorkspaceReply> workspace_;
    QString search_;
    std::vector<int> rows_;
};

} // namespace zd::ui
