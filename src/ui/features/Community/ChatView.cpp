/*
 * Runs one direct conversation on top of ChatPane: the poll and a finished send both go through
 * load, which replaces the messages and hands them to the list as rows. Each load takes a ticket
 * from order_ before it waits, so overlapping replies are judged by when they were asked for.
 * sending_ and the field's text together decide whether the button is enabled, and the button's
 * state in turn gates send.
 */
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
#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace zd::ui {

ChatView::ChatView(CloudAccount& account, QString conversationID, QWidget* parent)
    : ChatPane(account, Parts { ChatListView::Look {}, QStringLiteral("Сообщение или ссылка на бит…") }, parent)
    , conversationID_(std::move(conversationID))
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

    connect(textField(), &QPlainTextEdit::textChanged, this, &ChatView::updateSendButton);
    sendButton()->setText(QStringLiteral("Отправить"));
    connect(sendButton(), &QPushButton::clicked, this, &ChatView::send);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(16);
    column->addLayout(header);
    column->addWidget(statusLine());
    column->addWidget(list(), 1);
    column->addLayout(composerRow());
    // No textChanged has come yet, so this first call disables the button for the empty field.
    updateSendButton();
}

ChatView::~ChatView()
{
    // Before any member goes: the poll in flight ends within this call.
    stopPolling();
}

QCoro::Task<> ChatView::load(std::optional<Cancellation> cancellation)
{
    const QPointer<ChatView> self(this);
    const quint64 ticket = order_.begin();
    auto outcome = co_await community::attempt(CommunityRequests::messages(account_, conversationID_, cancellation));
    // self is tested first because everything below touches the view. A cancelled load leaves the
    // list and the error as they were and emits no loadFinished.
    if (!self || outcome.cancelled || (cancellation && cancellation->isCancelled()))
        co_return;
    if (outcome.succeeded()) {
        // Only a reply that order_ accepts may replace the messages and clear the error; a failure
        // is shown only while its ticket is current. loadFinished follows in either case, even if
        // the reply was dropped.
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
    list()->showRows(std::move(rows));
}

void ChatView::setSending(bool sending)
{
    sending_ = sending;
    updateSendButton();
}

// Blanks alone do not count: "  " trims to an empty string and keeps the button disabled. The trim
// only decides this; send passes the text on as typed.
void ChatView::updateSendButton() { sendButton()->setEnabled(!sending_ && !textField()->text().trimmed().isEmpty()); }

void ChatView::send()
{
    if (!sendButton()->isEnabled())
        return;
    setSending(true);
    // The request belongs to no view: closing the sheet does not stop it.
    community::runForView(this, CommunityRequests::sendMessage(account_, conversationID_, textField()->text()),
                          [](ChatView& view, community::Outcome<void> outcome) {
                              if (!outcome.succeeded()) {
                                  // The field keeps its text after a failure, so enabling the
                                  // button is enough for another try.
                                  view.setError(outcome.error);
                                  view.setSending(false);
                                  Q_EMIT view.sendFinished();
                                  return;
                              }
                              view.textField()->clear();
                              // The view comes in as a parameter because a coroutine keeps its
                              // parameters in its own frame, whereas captures would go with this
                              // temporary lambda. sending_ stays true until the reload ends, so
                              // sendFinished comes after the list was asked for anew.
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
