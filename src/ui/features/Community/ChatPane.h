#pragma once

#include "services/Community/PollLoop.h"
#include "ui/features/Community/ChatListView.h"

#include <QCoro/QCoroTask>
#include <QWidget>

#include <chrono>
#include <optional>

class QHBoxLayout;
class QPushButton;

namespace zd {
class CloudAccount;
}

namespace zd::ui {

namespace community {
class StatusLine;
}

class GrowingTextField;
class ImageLoader;

// What both chats (the general chat and a direct conversation) are made of: the message list, the
// status line, the message field with its send button, the polling of the list while the chat is
// on screen and the order of overlapping loads. A chat adds its load, its send and its layout.
class ChatPane : public QWidget {
    Q_OBJECT
public:
    const QString& error() const { return error_; }
    bool polling() const { return poll_.running(); }
    // Taken when polling starts next (when the chat comes on screen).
    void setPollInterval(std::chrono::milliseconds interval) { poll_.setInterval(interval); }

    ChatListView* list() const { return list_; }
    GrowingTextField* textField() const { return text_; }
    QPushButton* sendButton() const { return send_; }
    community::StatusLine* statusLine() const { return status_; }

protected:
    struct Parts {
        ChatListView::Look look;
        QString prompt;                  // the message field's placeholder
        ImageLoader* loader = nullptr;   // null: the shared one (the senders' avatars)
    };

    ChatPane(CloudAccount& account, const Parts& parts, QWidget* parent);
    // A chat stops polling in its own destructor, before its members go: the poll in flight ends
    // within this call.
    void stopPolling() { poll_.stop(); }

    // One load of the messages; the poll's loads are cancelled when the chat leaves the screen.
    virtual QCoro::Task<> load(std::optional<Cancellation> cancellation) = 0;
    void setError(const QString& error);
    // The message field and the send button in one row, both at its bottom.
    QHBoxLayout* composerRow();

    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

    CloudAccount& account_;
    RequestOrder order_;

private:
    QString error_;
    PollLoop poll_;
    community::StatusLine* status_ = nullptr;
    ChatListView* list_ = nullptr;
    GrowingTextField* text_ = nullptr;
    QPushButton* send_ = nullptr;
};

} // namespace zd::ui
