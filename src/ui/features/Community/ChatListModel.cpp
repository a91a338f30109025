/*
 * Keeps a chat's messages as a flat list and turns each whole new list into one contiguous change.
 * setRows() skips the equal rows at both ends, overwrites what it can in the middle, then removes
 * or inserts the difference, announcing each step to the views. Ownership is not stored in the
 * rows: it is worked out from the own id on each request.
 */
#include "ui/features/Community/ChatListModel.h"

#include <algorithm>

namespace zd::ui {

ChatListModel::ChatListModel(QObject* parent)
    : QAbstractListModel(parent)
{
}

void ChatListModel::setRows(std::vector<ChatRow> rows)
{
    if (rows == rows_)
        return;
    // The rows both lists share at their start and at their end stay as they are; only the part
    // between them changes.
    const std::size_t oldCount = rows_.size();
    const std::size_t newCount = rows.size();
    // Old A B C and new A B C D give head 3, tail 0, first 3, oldEnd 3 and newEnd 4: nothing is
    // overwritten and one row is inserted at 3.
    std::size_t head = 0;
    while (head < oldCount && head < newCount && rows_[head] == rows[head])
        ++head;
    std::size_t tail = 0;
    // The head is taken off both limits so that no row counts twice: from A to A A, head is 1 and
    // tail stays 0.
    while (tail < oldCount - head && tail < newCount - head && rows_[oldCount - 1 - tail] == rows[newCount - 1 - tail])
        ++tail;
    const int first = static_cast<int>(head);
    const int oldEnd = static_cast<int>(oldCount - tail);  // one past the last changed old row
    const int newEnd = static_cast<int>(newCount - tail);

    // Rows replaced one for one keep their place (an edited message); the rest go and come.
    const int kept = std::min(oldEnd, newEnd) - first;
    for (int i = 0; i < kept; ++i)
        rows_[static_cast<std::size_t>(first + i)] = rows[static_cast<std::size_t>(first + i)];
    if (kept > 0)
        Q_EMIT dataChanged(index(first), index(first + kept - 1));
    if (oldEnd > newEnd) {
        // Qt's row ranges include their last row. Old A B C D and new A X D overwrite row 1 and
        // remove row 2.
        beginRemoveRows({}, first + kept, oldEnd - 1);
        rows_.erase(rows_.begin() + first + kept, rows_.begin() + oldEnd);
        endRemoveRows();
    } else if (newEnd > oldEnd) {
        beginInsertRows({}, first + kept, newEnd - 1);
        rows_.insert(rows_.begin() + first + kept, std::make_move_iterator(rows.begin() + first + kept),
                     std::make_move_iterator(rows.begin() + newEnd));
        endInsertRows();
    }
}

void ChatListModel::setOwnID(const std::optional<QString>& id)
{
    if (id == ownID_)
        return;
    ownID_ = id;
    // index(-1) would be invalid for an empty model, hence the check.
    if (!rows_.empty())
        Q_EMIT dataChanged(index(0), index(rowCount() - 1), { OwnRole });
}

int ChatListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant ChatListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const ChatRow& row = at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        return row.text;
    case IdRole:
        return row.id;
    case NameRole:
        return row.name;
    case AuthorRole:
        return row.authorID;
    case CreatedAtRole:
        return row.createdAt;
    case OwnRole:
        return isOwn(index.row());
    default:
        return {};
    }
}

Qt::ItemFlags ChatListModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsEditable;
}

} // namespace zd::ui
