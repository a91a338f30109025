/*
 * Shows a card for each friendship or invitation and turns its buttons into requests through the
 * account. The first showing starts a load; a good reply replaces friends_, and showFriends
 * rebuilds the rows from it. Accepting and removing leave that list alone and load it again once
 * the request has succeeded, while opening a chat hands the returned conversation ID to setChat,
 * which keeps at most one current sheet. Failures from all these paths meet in setError. Replies
 * come back after control has returned to the event loop, so the view may have gone in the
 * meantime.
 */
#include "ui/features/Community/FriendRequestsView.h"

#include "services/Cloud/CloudAccount.h"
#include "services/Community/CommunityPaths.h"
#include "ui/design/AvatarBadge.h"
#include "ui/design/DesignSystem.h"
#include "ui/design/StudioCard.h"
#include "ui/design/Symbols.h"
#include "ui/features/Community/CommunityKit.h"
#include "ui/features/Community/CommunityView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

namespace zd::ui {

namespace {

constexpr int spacing = 12;

// Changes one role in a copy of the label's palette, so the other colours stay, and returns the
// same label so that the call can wrap its creation.
QLabel* coloured(QLabel* label, const QFont& font, const QColor& colour)
{
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
    return label;
}

QByteArray userBody(const Friend& entry) { return community::jsonBody({ { "userID", entry.id } }); }

} // namespace

// Acceptance is tested first, so the recipient counts only while an invitation is open. With u1
// signed in, an open entry addressed to u1 gives Incoming and one addressed to u2 gives Outgoing.
FriendRequestsView::Relation FriendRequestsView::relation(const Friend& entry, const std::optional<CloudUser>& user)
{
    if (entry.isAccepted())
        return Relation::Friends;
    if (user && entry.recipientID == user->id)
        return Relation::Incoming;
    return Relation::Outgoing;
}

FriendRequestsView::FriendRequestsView(CloudAccount& account, ChatContent chatContent, QWidget* parent)
    : QWidget(parent)
    , account_(account)
    , chatContent_(std::move(chatContent))
{
    setObjectName(QStringLiteral("friendRequests"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(spacing);
    auto* title = coloured(community::outsideText(QStringLiteral("Друзья и приглашения"), this), DS::font(20, QFont::Bold),
                           DS::ink());
    column->addWidget(title);
    status_ = new community::StatusLine(this);
    column->addWidget(status_);
    rows_ = new QVBoxLayout();
    rows_->setSpacing(spacing);
    column->addLayout(rows_);
    // The signed-in member decides which rows offer "Принять".
    connect(&account_, &CloudAccount::userChanged, this, &FriendRequestsView::showFriends);
}

FriendRequestsView::~FriendRequestsView()
{
    appearance_.cancel();
    // The sheet is a child widget: left to the QWidget destructor, it would be deleted only after
    // this class's members, chatContent_ among them, are gone.
    if (chatSheet_)
        delete chatSheet_.data();
}

void FriendRequestsView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Spontaneous show events come from the window system, as when a minimised window is restored,
    // and must not load again. The flag is set before the load starts, so another show during it
    // starts nothing.
    if (!event->spontaneous() && !loadedOnce_) {
        loadedOnce_ = true;
        // The returned task is dropped on purpose: a QCoro task starts at once and runs on without
        // its handle.
        load();
    }
}

QCoro::Task<> FriendRequestsView::load() { return loadUntil(appearance_); }

QCoro::Task<> FriendRequestsView::loadUntil(Cancellation cancellation)
{
    const QPointer<FriendRequestsView> self(this);
    CloudAccount* account = &account_;
    // A count rather than a flag, since loads can overlap: with two running it goes 2, 1, 0, and
    // loading() turns false only when the last one ends.
    ++loads_;
    const auto outcome = co_await community::attempt(
        account->request<FriendsReply>(CommunityPaths::friends(), QStringLiteral("GET"), std::nullopt, cancellation));
    // The view may have been deleted during the wait; from here on members may be touched only if
    // it still exists.
    if (!self)
        co_return;
    --loads_;
    if (outcome.succeeded()) {
        friends_ = outcome.value->friends;
        showFriends();
        Q_EMIT friendsChanged();
    } else if (!outcome.cancelled) {
        setError(outcome.error);
    }
}

void FriendRequestsView::openChat(const Friend& entry)
{
    community::runForView(this,
                          account_.request<ConversationID>(CommunityPaths::conversations(), QStringLiteral("POST"),
                                                           userBody(entry)),
                          [](FriendRequestsView& view, community::Outcome<ConversationID> outcome) {
                              if (outcome.succeeded())
                                  view.setChat(ConversationIDItem { outcome.value->id });
                              else if (!outcome.cancelled)
                                  view.setError(outcome.error);
                          });
}

void FriendRequestsView::accept(const Friend& entry)
{
    community::runForView(this,
                          account_.request<OKReply>(CommunityPaths::friends(), QStringLiteral("POST"),
                                                    community::jsonBody({ { "userID", entry.id }, { "accept", true } })),
                          [](FriendRequestsView& view, community::Outcome<OKReply> outcome) {
                              if (outcome.succeeded())
                                  view.load();
                              else if (!outcome.cancelled)
                                  view.setError(outcome.error);
                          });
}

// Serves friends and both kinds of invitation alike, since the body names only the other user. The
// row stays until the reload that follows a success.
void FriendRequestsView::remove(const Friend& entry)
{
    community::runForView(this,
                          account_.request<OKReply>(CommunityPaths::friends(), QStringLiteral("DELETE"), userBody(entry)),
                          [](FriendRequestsView& view, community::Outcome<OKReply> outcome) {
                              if (outcome.succeeded())
                                  view.load();
                              else if (!outcome.cancelled)
                                  view.setError(outcome.error);
                          });
}

void FriendRequestsView::setError(const QString& error)
{
    error_ = error;
    status_->setMessage(error_);
}

// Runs after a load and also when the signed-in user changes; the second case needs no request,
// because relation() is worked out afresh for each row.
void FriendRequestsView::showFriends()
{
    // takeAt only detaches an item and leaves both the item and its widget to the caller, so both
    // are deleted here.
    while (QLayoutItem* item = rows_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const Friend& entry : friends_)
        rows_->addWidget(row(entry));
}

QWidget* FriendRequestsView::row(const Friend& entry)
{
    auto* content = new QWidget();
    auto* line = new QHBoxLayout(content);
    line->setContentsMargins(0, 0, 0, 0);
    line->addWidget(new AvatarBadge(entry.name, entry.id, account_.baseUrl(), content));
    auto* name = coloured(community::outsideText(entry.name, content), DS::font(13), DS::ink());
    name->setObjectName(QStringLiteral("friendName"));
    line->addWidget(name, 1);

    switch (relation(entry, account_.user())) {
    case Relation::Friends: {
        auto* chat = new QPushButton(QStringLiteral("Чат"), content);
        chat->setObjectName(QStringLiteral("chatButton"));
        // The entry is captured by value, because the next load replaces friends_ and a reference
        // into it would dangle.
        connect(chat, &QPushButton::clicked, this, [this, entry] { openChat(entry); });
        line->addWidget(chat);
        break;
    }
    case Relation::Incoming: {
        auto* accept = new QPushButton(QStringLiteral("Принять"), content);
        accept->setObjectName(QStringLiteral("acceptButton"));
        // The local button hides the method of the same name, so the call has to go through this.
        connect(accept, &QPushButton::clicked, this, [this, entry] { this->accept(entry); });
        line->addWidget(accept);
        break;
    }
    case Relation::Outgoing: {
        auto* invited = coloured(community::outsideText(QStringLiteral("Приглашён"), content), DS::font(13),
                                 DS::secondaryText());
        invited->setObjectName(QStringLiteral("invitedLabel"));
        line->addWidget(invited);
        break;
    }
    }

    auto* remove = new QPushButton(content);
    remove->setObjectName(QStringLiteral("removeButton"));
    remove->setIcon(Symbols::tintedIcon(QStringLiteral("xmark"), QColor(255, 59, 48), 14));
    remove->setAccessibleName(QStringLiteral("Удалить"));
    remove->setToolTip(QStringLiteral("Удалить"));
    connect(remove, &QPushButton::clicked, this, [this, entry] { this->remove(entry); });
    line->addWidget(remove);

    auto* card = new StudioCard(content);
    card->setObjectName(QStringLiteral("friendCard"));
    card->setProperty("friendID", entry.id);
    return card;
}

void FriendRequestsView::setChat(const std::optional<ConversationIDItem>& chat)
{
    // The member is cleared before close(), because closing emits finished at once. The handler
    // below then sees a sheet that is no longer current and leaves chat_ to this call.
    if (chatSheet_) {
        QDialog* old = chatSheet_;
        chatSheet_ = nullptr;
        old->close();
        old->deleteLater();
    }
    chat_ = chat;
    if (!chat_)
        return;
    auto* sheet = new QDialog(this);
    sheet->setObjectName(QStringLiteral("friendChatSheet"));
    sheet->setWindowTitle(QStringLiteral("Личный чат"));
    sheet->setWindowModality(Qt::WindowModal);
    sheet->setMinimumSize(CommunityView::sheetMinimumWidth, CommunityView::sheetMinimumHeight);
    auto* column = new QVBoxLayout(sheet);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(chatContent_(chat_->id, *sheet));
    chatSheet_ = sheet;
    // Handles a sheet closed by the user. It is deleted later rather than here, because its own
    // signal is still being delivered.
    connect(sheet, &QDialog::finished, this, [this, sheet] {
        if (chatSheet_ != sheet)
            return;
        chatSheet_ = nullptr;
        sheet->deleteLater();
        chat_.reset();
    });
    // open() returns at once, unlike exec(), so the reply handler that led here isn't held up
    // while the chat is open.
    sheet->open();
}

} // namespace zd::ui
