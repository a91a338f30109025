/*
 * Shows a card for writing to support and, below it, a row for each conversation the hub holds.
 * The tab loads nothing itself: it redraws its rows when the hub announces a new list, and hands a
 * chosen conversation to the hub, which opens the chat sheet. The support button first asks the
 * server for a conversation and then takes the same path with the id it gets.
 */
#include "ui/features/Community/DirectChatsTab.h"

#include "services/Cloud/CloudAccount.h"
#include "services/Community/CommunityRequests.h"
#include "ui/design/AvatarBadge.h"
#include "ui/design/DesignSystem.h"
#include "ui/design/PlainLabel.h"
#include "ui/design/PrimaryButtonStyle.h"
#include "ui/design/StudioCard.h"
#include "ui/design/Symbols.h"
#include "ui/features/Community/CommunityKit.h"
#include "ui/features/Community/CommunityView.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace zd::ui {

namespace {

constexpr int spacing = 14;

QWidget* supportCard(QPushButton* button)
{
    auto* content = new QWidget();
    auto* row = new QHBoxLayout(content);
    row->setContentsMargins(0, 0, 0, 0);
    auto* title = plainLabel(QStringLiteral("Связаться с ") + DirectChatsTab::supportContactName,
                             DS::font(15, QFont::DemiBold), DS::ink(), content);
    title->setObjectName(QStringLiteral("supportTitle"));
    row->addWidget(title, 1);
    // The button is made by the constructor without a parent; the card's content takes it over
    // here.
    button->setParent(content);
    row->addWidget(button);
    return new StudioCard(content);
}

} // namespace

DirectChatsTab::DirectChatsTab(CommunityView& hub, QWidget* parent)
    : QWidget(parent)
    , hub_(hub)
{
    setObjectName(QStringLiteral("directChatsTab"));
    support_ = new QPushButton(QStringLiteral("Написать"));
    support_->setObjectName(QStringLiteral("supportButton"));
    PrimaryButtonStyle::apply(support_);
    // No guard: each press asks again, and the reply that comes last decides the sheet.
    connect(support_, &QPushButton::clicked, this, &DirectChatsTab::writeToSupport);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(spacing);
    column->addWidget(supportCard(support_));
    rows_ = new QVBoxLayout();
    rows_->setSpacing(spacing);
    column->addLayout(rows_);
    connect(&hub_, &CommunityView::conversationsChanged, this, &DirectChatsTab::showRows);
    // The hub keeps its list while tabs come and go, so a rebuilt tab can show the earlier rows
    // before the new reply arrives.
    showRows();
}

void DirectChatsTab::writeToSupport()
{
    // Success opens the sheet, a failure goes to the hub's status line, and a cancelled request
    // leaves both as they are. If two presses bring the same id, the second setConversation() does
    // nothing while the first sheet is still open.
    community::runForView(&hub_, CommunityRequests::openSupportConversation(hub_.account()),
                          [](CommunityView& hub, community::Outcome<ConversationID> outcome) {
                              if (outcome.succeeded())
                                  hub.setConversation(outcome.value->id);
                              else if (!outcome.cancelled)
                                  hub.setError(outcome.error);
                          });
}

QPushButton* DirectChatsTab::row(const QString& conversationID) const
{
    for (QPushButton* button : findChildren<QPushButton*>(QStringLiteral("conversationRow"))) {
        if (button->property("conversationID").toString() == conversationID)
            return button;
    }
    return nullptr;
}

void DirectChatsTab::showRows()
{
    while (QLayoutItem* item = rows_->takeAt(0)) {
        // takeAt() removes the item from the layout but leaves the widget a child of this tab.
        // Without this delete, old rows would stay on screen and row() could still find them.
        delete item->widget();
        delete item;
    }
    for (const Conversation& conversation : hub_.conversations()) {
        auto* button = new QPushButton(this);
        button->setObjectName(QStringLiteral("conversationRow"));
        button->setProperty("conversationID", conversation.id);
        button->setFlat(true);
        button->setCursor(Qt::PointingHandCursor);
        button->setAccessibleName(conversation.name);
        auto* content = new QWidget();
        auto* line = new QHBoxLayout(content);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(12);
        line->addWidget(new AvatarBadge(conversation.name, conversation.userID, hub_.account().baseUrl(), content));
        auto* name = plainLabel(conversation.name, DS::font(15, QFont::DemiBold), DS::ink(), content);
        name->setObjectName(QStringLiteral("conversationName"));
        line->addWidget(name, 1);
        line->addWidget(new SymbolImage(QStringLiteral("chevron.right"), 14, content));
        auto* card = new StudioCard(content, button);
        // The card covers the whole button; letting the mouse through makes a press anywhere on it
        // reach the button.
        card->setAttribute(Qt::WA_TransparentForMouseEvents);
        auto* fill = new QVBoxLayout(button);
        fill->setContentsMargins(0, 0, 0, 0);
        fill->addWidget(card);
        // A QPushButton works out its size from its text and icon, not from a layout inside it, so
        // without this the row would be too low for the card.
        button->setMinimumHeight(card->sizeHint().height());
        // The id is copied because conversation refers into the hub's list, which the next load
        // replaces.
        connect(button, &QPushButton::clicked, &hub_, [hub = &hub_, id = conversation.id] { hub->setConversation(id); });
        rows_->addWidget(button);
    }
}

} // namespace zd::ui
