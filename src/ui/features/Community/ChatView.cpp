#include "ui/features/Community/ChatView.h"

#include "services/Cloud/CloudAccount.h"
#include "services/Community/CommunityRequests.h"
#include "ui/design/DesignSystem.h"
#include "ui/design/GrowingTextField.h"
#include "ui/design/InterfaceTheme.h"
#include "ui/design/PrimaryButtonStyle.h"
#include "ui/design/Symbols.h"
#include "ui/features/Community/ChatListView.h"
#include "ui/features/Community/CommunityKit.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

namespace zd::ui {

ChatView::ChatView(CloudAccount& account, QString conversationID, QWidget* parent)
    : QWidget(parent)
    , account_(account)
    , conversationID_(std::move(conversationID))
    , poll_([this](Cancellation cancellation) { return load(cancellation); })
{
    setObjectName(QStringLiteral("chatView"));

    auto* header = new QHBoxLayout();
    auto* symbol = new SymbolImage(QStringLiteral("bubble.left.and.bubble.right.fill"), 22, this);
    symbol->setColor(InterfaceTheme::shared().accent());
    header->addWidget(symbol);
    auto* title = community::outsideText(QStringLiteral("Личный чат"), this);
    title->setFont(DS::font(22, QFont::Bold));
    header->addWidget(title);
    header->addStretch(1);
    done_ = new QPushButton(QStringLiteral("Готово"), this);
    done_->setObjectName(QStringLiteral("doneButton"));
    connect(done_, &QPushButton::clicked, this, &ChatView::doneRequested);
    header->addWidget(done_);

    status_ = new community::StatusLine(this);
    list_ = new ChatListView(account_, ChatListView::Look {}, this);

    text_ = new GrowingTextField(QStringLiteral("Сообщение или ссылка на бит…"), 1, 5, this);
    text_->setObjectName(QStringLiteral("chatText"));
    connect(text_, &QPlainTextEdit::textChanged, this, &ChatView::updateSendButton);
    send_ = new QPushButton(QStringLiteral("Отправить"), this);
    send_->setObjectName(QStringLiteral("sendButton"));
    PrimaryButtonStyle::apply(send_);
    connect(send_, &QPushButton::clicked, this, &ChatView::send);
    auto* composer = new QHBoxLayout();
    composer->setSpacing(10);
    composer->addWidget(text_, 1, Qt::AlignBottom);
    composer->addWidget(send_, 0, Qt::AlignBottom);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(16);
    column->addLayout(header);
    column->addWidget(status_);
    column->addWidget(list_, 1);
    column->addLayout(composer);

    const auto ownID = [this] {
        list_->chatModel().setOwnID(account_.user() ? std::optional<QString>(account_.user()->id) : std::nullopt);
    };
    connect(&account_, &CloudAccount::userChanged, this, ownID);
    ownID();
    updateSendButton();
}

ChatView::~ChatView()
{
    // Before any member goes: the poll in flight ends within this call.
    poll_.stop();
}

void ChatView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!event->spontaneous())
        poll_.start();
}

void ChatView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    if (!event->spontaneous())
        poll_.stop();
}

QCoro::Task<> ChatView::load(std::optional<Cancellation> cancellation)
{
    const QPointer<ChatView> self(this);
    const quint64 ticket = order_.begin();
    auto outcome = co_await community::attempt(CommunityRequests::messages(account_, conversationID_, cancellation));
    if (!self || outcome.cancelled || (cancellation && cancellation->isCancelled()))
        co_return;
    if (outcome.succeeded()) {
        if (order_.take(ticket)) {
            showMessages(std::move(outcome.value->messages));
            setError(QString());
        }
    } else if (order_.current(ticket)) {
        setError(outcome.error);
    }
    Q_EMIT loadFinished();
}

void ChatView::showMessages(std::vector<ChatMessage> messages)
{
    messages_ = std::move(messages);
    std::vector<ChatRow> rows;
    rows.reserve(messages_.size());
    for (const ChatMessage& message : messages_)
        rows.push_back(ChatRow::from(message));
    list_->showRows(std::move(rows));
}

void ChatView::setError(const QString& error)
{
    error_ = error;
    status_->setMessage(error_);
}

void ChatView::setSending(bool sending)
{
    sending_ = sending;
    updateSendButton();
}

void ChatView::updateSendButton() { send_->setEnabled(!sending_ && !text_->text().trimmed().isEmpty()); }

void ChatView::send()
{
    if (!send_->isEnabled())
        return;
    setSending(true);
    // The request belongs to no view: closing the sheet does not stop it.
    community::runForView(this, CommunityRequests::sendMessage(account_, conversationID_, text_->text()),
                          [](ChatView& view, community::Outcome<void> outcome) {
                              if (!outcome.succeeded()) {
                                  view.setError(outcome.error);
                                  view.setSending(false);
                                  Q_EMIT view.sendFinished();
                                  return;
                              }
                              view.text_->clear();
                              [](QPointer<ChatView> shown) -> QCoro::Task<> {
                                  co_await shown->load();
                                  if (!shown)
                                      co_return;
                                  shown->setSending(false);
                                  Q_EMIT shown->sendFinished();
                              }(&view);
                          });
}

} // namespace zd::ui
