#pragma once

#include "services/Cancellation.h"
#include "services/Community/CommunityRecords.h"

#include <QCoro/QCoroTask>
#include <QDialog>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QVBoxLayout;

namespace zd {
class CloudAccount;
struct CloudUser;
}

namespace zd::ui {

namespace community {
class StatusLine;
}

// The signed-in member's friendships and invitations, below the people search: accept, decline or
// withdraw, remove, and open a direct chat in a sheet of its own. Made empty each time the friends
// tab is shown and loaded once when it comes on screen. Main thread only.
class FriendRequestsView : public QWidget {
    Q_OBJECT
public:
    // What the chat sheet shows for a conversation.
    using ChatContent = std::function<QWidget*(const QString& conversationID, QDialog& sheet)>;

    enum class Relation { Friends, Incoming, Outgoing };
    // Accepted (exactly 1) first; then an invitation addressed to the signed-in member; anything
    // else, also with nobody signed in, is an invitation he sent.
    static Relation relation(const Friend& entry, const std::optional<CloudUser>& user);

    FriendRequestsView(CloudAccount& account, ChatContent chatContent, QWidget* parent = nullptr);
    ~FriendRequestsView() override;

    const std::vector<Friend>& friends() const { return friends_; }
    const QString& error() const { return error_; }
    const std::optional<ConversationIDItem>& chat() const { return chat_; }
    QDialog* chatSheet() const { return chatSheet_; }
    // True while a load of the list runs.
    bool loading() const { return loads_ > 0; }

    // Asks the server for the list again. A failure keeps the list and goes to the status line.
    QCoro::Task<> load();

    // The row actions; each sends its own request, unguarded against repeats.
    void openChat(const Friend& entry);
    void accept(const Friend& entry);
    void remove(const Friend& entry);

Q_SIGNALS:
    void friendsChanged();

protected:
    void showEvent(QShowEvent* event) override;

private:
    QWidget* row(const Friend& entry);
    void showFriends();
    void setError(const QString& error);
    void setChat(const std::optional<ConversationIDItem>& chat);
    QCoro::Task<> loadUntil(Cancellation cancellation);

    CloudAccount& account_;
    ChatContent chatContent_;
    std::vector<Friend> friends_;
    QString error_;
    std::optional<ConversationIDItem> chat_;
    int loads_ = 0;
    bool loadedOnce_ = false;
    // Ends the load that came with the view's appearance when the view goes.
    Cancellation appearance_;

    community::StatusLine* status_ = nullptr;
    QVBoxLayout* rows_ = nullptr;
    QPointer<QDialog> chatSheet_;
};

} // namespace zd::ui
