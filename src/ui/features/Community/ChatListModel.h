#pragma once

#include "services/Cloud/CommunityAttachment.h"
#include "services/Community/CommunityRecords.h"

#include <QAbstractListModel>
#include <QString>

#include <optional>
#include <vector>

namespace zd::ui {

// One message of a chat as the list shows it: a post of the general chat or a message of a
// direct chat.
struct ChatRow {
    QString id;
    QString text;
    QString name;      // the sender's display name
    QString authorID;  // the sender's user id
    double createdAt = 0;
    std::vector<CommunityAttachment> attachments;

    static ChatRow from(const CommunityPost& post)
    {
        return ChatRow { post.id, post.text, post.name, post.authorID, post.createdAt, post.attachments };
    }
    static ChatRow from(const ChatMessage& message)
    {
        return ChatRow { message.id, message.text, message.name, message.senderID, message.createdAt, {} };
    }

    bool operator==(const ChatRow&) const = default;
};

// The messages of a chat, in display order. A new list changes only the rows that differ: the
// same list changes nothing, a message added at the end inserts one row, so the view keeps its
// scroll position and its open editor through a poll.
class ChatListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { IdRole = Qt::UserRole + 1, NameRole, AuthorRole, CreatedAtRole, OwnRole };

    explicit ChatListModel(QObject* parent = nullptr);

    void setRows(std::vector<ChatRow> rows);
    const std::vector<ChatRow>& rows() const { return rows_; }
    const ChatRow& at(int row) const { return rows_.at(static_cast<std::size_t>(row)); }
    // The id of the last message, empty for an empty chat.
    QString lastID() const { return rows_.empty() ? QString() : rows_.back().id; }

    // Whose messages are the user's own (none while nobody is signed in).
    void setOwnID(const std::optional<QString>& id);
    bool isOwn(int row) const { return ownID_ && at(row).authorID == *ownID_; }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    // Editable only so that the view can open the read-only text editor of a bubble.
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex&, const QVariant&, int) override { return false; }

private:
    std::vector<ChatRow> rows_;
    std::optional<QString> ownID_;
};

} // namespace zd::ui
