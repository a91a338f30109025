#pragma once

#include "services/Community/CommunityRecords.h"
#include "ui/features/Community/ChatPane.h"

#include <functional>
#include <vector>

class QMenu;

namespace zd::ui {

class AttachmentComposer;
class EmptyState;

// The general chat of all members: the forum posts as bubbles, newest at the bottom, polled while
// the view is on screen; a message with up to four files; removal of own messages (any message
// for "owner" and "admin") and reports. Made anew each time its tab is selected. It takes the
// height its place gives it: the message field stays in view, the list takes what is left.
class GlobalChatView : public ChatPane {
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
    bool busy() const { return busy_; }

    // Loads the messages again now (the hub's refresh button); polling goes on as it was.
    void reload();

    // What the send button and the message menu do.
    void send();
    void remove(const CommunityPost& post);
    void report(const CommunityPost& post);
    // The menu of the message in a row: "Удалить" where removal is allowed, then "Пожаловаться".
    QMenu* menuFor(int row, QWidget* parent);
    bool mayRemove(const CommunityPost& post) const;

    EmptyState* emptyState() const { return empty_; }
    AttachmentComposer* composer() const { return composer_; }

    // The chat fills the height its place gives it and asks for no height of its own for a width
    // (its wrapping status line would answer with its preferred height, and the hub's scroll area
    // never makes a widget that asks smaller than that: files waiting to be sent and an error line
    // would push the message field out of view).
    bool hasHeightForWidth() const override { return false; }

Q_SIGNALS:
    // A load ended: its list is shown, or its failure, or it was dropped as outdated.
    void loadFinished();
    // A send, removal or report ended with everything it does.
    void actionFinished();

private:
    QCoro::Task<> load(std::optional<Cancellation> cancellation = std::nullopt) override;
    void reloadThen(std::function<void(GlobalChatView&)> after);
    void showPosts(std::vector<CommunityPost> posts);
    void setBusy(bool busy);
    void updateSendButton();
    QWidget* buildHeader();

    Environment environment_;
    std::vector<CommunityPost> posts_;
    bool busy_ = false;
    bool answered_ = false;  // the latest load came back: only then is an empty chat known to be empty

    EmptyState* empty_ = nullptr;
    AttachmentComposer* composer_ = nullptr;
};

} // namespace zd::ui
