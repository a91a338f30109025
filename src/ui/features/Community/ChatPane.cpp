/*
 * Holds the parts both chats share and ties the polling to visibility. The constructor builds the
 * status line, list, field and button but lays out none of them; the derived chat does that. While
 * the pane is shown, the poll loop calls the derived class's load, and errors from the list or
 * from a load end in the same status line.
 */
#include "ui/features/Community/ChatPane.h"

#include "services/Cloud/CloudAccount.h"
#include "ui/design/GrowingTextField.h"
#include "ui/design/PrimaryButtonStyle.h"
#include "ui/features/Community/CommunityKit.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QShowEvent>

namespace zd::ui {

ChatPane::ChatPane(CloudAccount& account, const Parts& parts, QWidget* parent)
    : QWidget(parent)
    , account_(account)
    , poll_([this](Cancellation cancellation) { return load(cancellation); })
{
    status_ = new community::StatusLine(this);
    list_ = new ChatListView(account_, parts.look, this, parts.loader);
    connect(list_, &ChatListView::failed, this, &ChatPane::setError);
    text_ = new GrowingTextField(parts.prompt, 1, 5, this);
    text_->setObjectName(QStringLiteral("chatText"));
    send_ = new QPushButton(this);
    send_->setObjectName(QStringLiteral("sendButton"));
    PrimaryButtonStyle::apply(send_);

    // Runs now and again on userChanged, so the list's idea of the user's own messages follows the
    // account; with nobody signed in the id is nullopt.
    const auto ownID = [this] {
        list_->chatModel().setOwnID(account_.user() ? std::optional<QString>(account_.user()->id) : std::nullopt);
    };
    connect(&account_, &CloudAccount::userChanged, this, ownID);
    ownID();
}

void ChatPane::setError(const QString& error)
{
    error_ = error;
    status_->setMessage(error_);
}

QHBoxLayout* ChatPane::composerRow()
{
    auto* row = new QHBoxLayout();
    row->setSpacing(10);
    row->addWidget(text_, 1, Qt::AlignBottom);
    row->addWidget(send_, 0, Qt::AlignBottom);
    return row;
}

void ChatPane::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Spontaneous events come from the window system, such as restoring a minimised window, and
    // neither start nor stop the poll.
    if (!event->spontaneous())
        poll_.start();
}

void ChatPane::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    if (!event->spontaneous())
        poll_.stop();
}

} // namespace zd::ui
