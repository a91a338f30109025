#pragma once

#include "services/Community/CommunityRecords.h"
#include "services/Community/PollLoop.h"

#include <QCoro/QCoroTask>
#include <QWidget>

#include <chrono>
#include <optional>
#include <vector>

class QMenu;
class QPushButton;

namespace zd {
class CloudAccount;
}

namespace zd::ui {

namespace community {
class StatusLine;
}

class AttachmentComposer;
class ChatListView;
class EmptyState;
class GrowingTextField;
class ImageLoader;

// The general chat of all members: the forum posts as bubbles, newest at the bottom, polled while
// the view is on screen; a message with up to four files; removal of own messages (any message
// for "owner" and "admin") and reports. Made anew each time its tab is selected.
class GlobalChatView : public QWidget {
    Q_OBJECT
public:
    struct Environment {
        ImageLoader* loader = nullptr;  // null: the shared one (the senders' avatars)
    };

    static inline const QString reportReason = QStringLiteral("Проверить сообщение в общем чате");

    explicit GlobalChatView(CloudAccount& account, QWidget* parent = nullptr);
    GlobalChatView(CloudAccount& account, QWidget* parent, Environment environment);
    ~GlobalChatView() override;

    // In display order, oldest first.
    const std::vector<CommunityPost>& posts() const { return posts_; }
    const QString& error() const { return error_; }
    bool busy() const { return busy_; }
    bool polling() const { return poll_.running(); }
    // Taken when polling starts next (when the view comes on screen).
    void setPollInterval(std::chrono::milliseconds interval) { poll_.setInterval(interval); }

    // What the send button and the message menu do.
    void send();
    void remove(const CommunityPost& post);
    void report(const CommunityPost& post);
    // The menu of the message in a row: "Удалить" where removal is allowed, then "Пожаловаться".
    QMenu* menuFor(int row, QWidget* parent);
    bool mayRemove(const CommunityPost& post) const;

    ChatListView* list() const { return list_; }
    EmptyState* emptyState() const { return empty_; }
    AttachmentComposer* composer() const { return composer_; }
    GrowingTextField* textField() const { return text_; }
    QPushButton* sendButton() const { return send_; }
    community::StatusLine* statusLine() const { return status_; }

Q_SIGNALS:
    // A load ended: its list is shown, or its failure, or it was dropped as outdated.
    void loadFinished();
    // A send, removal or report ended with everything it does.
    void actionFinished();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QCoro::Task<> load(std::optional<Cancellation> cancellation = std::nullopt);
    void reloadThen(std::function<void(GlobalChatView&)> after);
    void showPosts(std::vector<CommunityPost> posts);
    void setError(const QString& error);
    void setBusy(bool busy);
    void updateSendButton();
    QWidget* buildHeader();

    CloudAccount& account_;
    Environment environment_;
    std::vector<CommunityPost> posts_;
    QString error_;
    bool busy_ = false;
    bool answered_ = false;  // the latest load came back: only then is an empty chat known to be empty
    RequestOrder order_;
    PollLoop poll_;

    community::StatusLine* status_ = nullptr;
    ChatListView* list_ = nullptr;
    EmptyState* empty_ = nullptr;
    AttachmentComposer* composer_ = nullptr;
    GrowingTextField* text_ = nullptr;
    QPushButton* send_ = nullptr;
};

} // namespace zd::ui
