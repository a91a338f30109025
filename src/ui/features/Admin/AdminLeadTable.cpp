/*
 * Presents a workspace's leads as a flat, read-only table. Each row holds a position in the
 * workspace's lead list, so a search replaces only the positions and copies no leads. The model
 * shares ownership of the workspace, which keeps the leads alive while it shows them.
 */
#include "ui/features/Admin/AdminLeadTable.h"

#include "services/Admin/AccountDetail.h"

#include <algorithm>

namespace zd::ui {

// rows_ is filled through leads(), which reads workspace_, so workspace_ must stay declared before
// rows_.
AdminLeadTableModel::AdminLeadTableModel(std::shared_ptr<const WorkspaceReply> workspace, QObject* parent)
    : QAbstractTableModel(parent)
    , workspace_(std::move(workspace))
    , rows_(filterLeads(leads(), {}))
{
}

int AdminLeadTableModel::rowCount(const QModelIndex& parent) const
{
    // Rows have no children, so a valid parent yields zero.
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int AdminLeadTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : columnCount_;
}

// With rows_ = {2, 5, 9}, row 1 gives the lead at position 5. The row is not checked; it must be
// below rowCount().
const CloudLead& AdminLeadTableModel::leadAt(int row) const
{
    return leads()[static_cast<std::size_t>(rows_[static_cast<std::size_t>(row)])];
}

QVariant AdminLeadTableModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const CloudLead& lead = leadAt(index.row());
    if (role == idRole)
        return lead.id;
    if (role != Qt::DisplayRole)
        return {};
    switch (index.column()) {
    case nameColumn: return lead.name;
    case statusColumn: return lead.statusRaw;
    case emailColumn: return lead.email;
    case commentsColumn: return QString::number(lead.comments.size());
    default: return {};
    }
}

QVariant AdminLeadTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    static const QString titles[] = {QStringLiteral("Имя"), QStringLiteral("Статус"), QStringLiteral("Почта"),
                                     QStringLiteral("Комментарии")};
    return section >= 0 && section < columnCount_ ? titles[section] : QVariant();
}

void AdminLeadTableModel::setSearch(const QString& search)
{
    if (search == search_)
        return;
    // Must precede the change of rows_, as views hold indexes into the old rows.
    beginResetModel();
    search_ = search;
    rows_ = filterLeads(leads(), search_);
    endResetModel();
}

// Scans the shown rows in order and returns the row, not the workspace position.
std::optional<int> AdminLeadTableModel::rowOf(const QString& id) const
{
    const auto found = std::find_if(rows_.begin(), rows_.end(), [&](int position) {
        return leads()[static_cast<std::size_t>(position)].id == id;
    });
    if (found == rows_.end())
        return std::nullopt;
    return static_cast<int>(found - rows_.begin());
}

} // namespace zd::ui
