#pragma once

#include "services/Community/CommunityRecords.h"
#include "ui/features/Community/ChatPane.h"

#include <vector>

class QPushButton;

namespace zd::ui {

// One direct conversation, in the chat sheet: its messages, polled while the view is on screen,
// and the composer. A message sent just before the sheet closes still reaches the server.
class ChatView : public ChatPane {
    Q_OBJECT
public:
    ChatView(CloudAccount& account, QString conversationID, QWidget* parent = nullptr);
    ~ChatView() override;

    const QString& conversationID() const { return conversationID_; }
    const std::vector<ChatMessage>& messages() const { return messages_; }
    bool sending() const { return sending_; }

    // What "Отправить" does.
    void send();

    QPushButton* doneButton() const { return done_; }

Q_SIGNALS:
    // "Готово": the sheet closes.
    void doneRequested();
    void loadFinished();
    void sendFinished();

private:
    QCoro::Task<> load(std::optional<Cancellation> cancellation = std::nullopt) override;
    void showMessages(std::vector<ChatMessage> messages);
    void setSending(bool sending);
    void updateSendButton();

    QString conversationID_;
    std::vector<ChatMessage> messages_;
    bool sending_ = false;

    QPushButton* done_ = nullptr;
};

} // namespace zd::ui
