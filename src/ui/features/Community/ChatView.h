#pragma once

#include "services/Community/CommunityRecords.h"
#include "services/Community/PollLoop.h"

#include <QCoro/QCoroTask>
#include <QWidget>

#include <chrono>
#include <functional>
#include <optional>
#include <vector>

class QPushButton;

namespace zd {
class CloudAccount;
}

namespace zd::ui {

namespace community {
class StatusLine;
}

class ChatListView;
class GrowingTextField;

// One direct conversation, in the chat sheet: its messages, polled while the view is on screen,
// and the composer. A message sent just before the sheet closes still reaches the server.
class ChatView : public QWidget {
    Q_OBJECT
public:
    ChatView(CloudAccount& account, QString conversationID, QWidget* parent = nullptr);
    ~ChatView() override;

    const QString& conversationID() const { return conversationID_; }
    const std::vector<ChatMessage>& messages() const { return messages_; }
    const QString& error() const { return error_; }
    bool sending() const { return sending_; }
    bool polling() const { return poll_.running(); }
    // Taken when polling starts next (when the view comes on screen).
    void setPollInterval(std::chrono::milliseconds interval) { poll_.setInterval(interval); }

    // What "Отправить" does.
    void send();

    ChatListView* list() const { return list_; }
    GrowingTextField* textField() const { return text_; }
    QPushButton* sendButton() const { return send_; }
    QPushButton* doneButton() const { return done_; }
    community::StatusLine* statusLine() const { return status_; }

Q_SIGNALS:
    // "Готово": the sheet closes.
    void doneRequested();
    void loadFinished();
    void sendFinished();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QCoro::Task<> load(std::optional<Cancellation> cancellation = std::nullopt);
    void showMessages(std::vector<ChatMessage> messages);
    void setError(const QString& error);
    void setSending(bool sending);
    void updateSendButton();

    CloudAccount& account_;
    QString conversationID_;
    std::vector<ChatMessage> messages_;
    QString error_;
    bool sending_ = false;
    RequestOrder order_;
    PollLoop poll_;

    community::StatusLine* status_ = nullptr;
    ChatListView* list_ = nullptr;
    GrowingTextField* text_ = nullptr;
    QPushButton* send_ = nullptr;
    QPushButton* done_ = nullptr;
};

} // namespace zd::ui
