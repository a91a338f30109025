/*
 * Lays out one column over the hub: the visibility switch, the nickname search, the people found
 * and the friendships. The user's input goes to the hub or out as a request, and the hub's signals
 * bring changes back to the widgets. Each connection has a widget of the tab as its context and
 * ends with it, while the lambdas hold the hub by reference, so the hub must outlive the tab.
 * Requests are bound to the hub and not to the tab, so their outcome is still reported after the
 * tab is gone.
 */
#include "ui/features/Community/CommunityPeopleList.h"

#include "services/Cloud/CloudAccount.h"
#include "services/Community/CommunityPaths.h"
#include "ui/design/AvatarBadge.h"
#include "ui/design/DesignSystem.h"
#include "ui/design/StudioCard.h"
#include "ui/features/Community/CommunityKit.h"
#include "ui/features/Community/CommunityView.h"
#include "ui/features/Community/FriendRequestsView.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace zd::ui {

namespace {

constexpr int spacing = 14;

// Returns the label it was given, so that a call can wrap the label's creation. The colour goes
// into a copy of the label's own palette, which leaves its other roles as they were.
QLabel* styled(QLabel* label, const QFont& font, const QColor& colour)
{
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
    return label;
}

// Every change of the hub's value is sent, whoever made it: the hub's load echoes the server's
// value once, the user's switch sends his choice.
void sendVisibility(CommunityView& hub, bool discoverable)
{
    community::runForView(&hub,
                          hub.account().request<OKReply>(CommunityPaths::membership(), QStringLiteral("PATCH"),
                                                         community::jsonBody({ { "discoverable", discoverable } })),
                          [](CommunityView& view, community::Outcome<OKReply> outcome) {
                              // Success shows nothing, because the switch already stands at the
                              // new value; a stopped request shows nothing either.
                              if (!outcome.succeeded() && !outcome.cancelled)
                                  view.setError(outcome.error);
                          });
}

// The person's ID is put into the request body before the request starts, so `person` need not
// live until the answer comes.
void invite(CommunityView& hub, const CommunityPerson& person)
{
    community::runForView(&hub,
                          hub.account().request<OKReply>(CommunityPaths::friends(), QStringLiteral("POST"),
                                                         community::jsonBody({ { "userID", person.id } })),
                          [](CommunityView& view, community::Outcome<OKReply> outcome) {
                              // The success notice goes through setError() as well, so it reaches
                              // the hub by the same path as a failure's text.
                              if (outcome.succeeded())
                                  view.setError(QStringLiteral("Приглашение отправлено"));
                              else if (!outcome.cancelled)
                                  view.setError(outcome.error);
                          });
}

QWidget* visibilityCard(CommunityView& hub, QWidget* list)
{
    auto* content = new QWidget();
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    auto* toggle = new QCheckBox(QStringLiteral("Показывать мой ник в поиске и рейтинге"), content);
    toggle->setObjectName(QStringLiteral("discoverableSwitch"));
    toggle->setChecked(hub.discoverable());
    // clicked() comes from the user's action and not from setChecked(), so the update below cannot
    // call chooseDiscoverable() again and start a loop.
    QObject::connect(toggle, &QCheckBox::clicked, list, [&hub](bool checked) { hub.chooseDiscoverable(checked); });
    // Sending hangs on the hub's signal and not on the click, so one change makes one request
    // whichever side began it. If the user's click makes the hub emit false, setChecked(false)
    // finds the box already clear and a single PATCH goes out.
    QObject::connect(&hub, &CommunityView::discoverableChanged, toggle, [&hub, toggle](bool discoverable) {
        toggle->setChecked(discoverable);
        sendVisibility(hub, discoverable);
    });
    column->addWidget(toggle);
    auto* caption = styled(
        community::outsideText(QStringLiteral("Почта, настоящее имя и регистрационные данные остаются закрытыми."), content),
        DS::captionFont(), DS::secondaryText());
    caption->setWordWrap(true);
    column->addWidget(caption);
    return new StudioCard(content);
}

QWidget* searchRow(CommunityView& hub, QWidget* list)
{
    auto* row = new QWidget();
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    // Starts with the hub's query, so the text is still there when the tab is built anew. It is
    // filled before textChanged is connected, so this does not write back to the hub.
    auto* field = new QLineEdit(hub.query(), row);
    field->setObjectName(QStringLiteral("peopleQuery"));
    field->setPlaceholderText(QStringLiteral("Найти по нику"));
    // Typing only stores the text; the search waits for Return or the button.
    QObject::connect(field, &QLineEdit::textChanged, list, [&hub](const QString& text) { hub.setQuery(text); });
    // A search belongs to nobody: it runs on when the tab changes.
    QObject::connect(field, &QLineEdit::returnPressed, list, [&hub] { hub.load(); });
    line->addWidget(field, 1);
    auto* find = new QPushButton(QStringLiteral("Найти"), row);
    find->setObjectName(QStringLiteral("findPeople"));
    QObject::connect(find, &QPushButton::clicked, list, [&hub] { hub.load(); });
    line->addWidget(find);
    return row;
}

QWidget* personCard(CommunityView& hub, const CommunityPerson& person)
{
    auto* content = new QWidget();
    auto* line = new QHBoxLayout(content);
    line->setContentsMargins(0, 0, 0, 0);
    line->addWidget(new AvatarBadge(person.name, person.id, hub.account().baseUrl(), content));
    auto* name = styled(community::outsideText(person.name, content), DS::font(15, QFont::DemiBold), DS::ink());
    name->setObjectName(QStringLiteral("personName"));
    line->addWidget(name, 1);
    auto* add = new QPushButton(QStringLiteral("Добавить в друзья"), content);
    add->setObjectName(QStringLiteral("inviteButton"));
    // The lambda keeps its own copy of the person, since the reference is only good for this call
    // while the card stays on screen.
    QObject::connect(add, &QPushButton::clicked, content, [&hub, person] { invite(hub, person); });
    line->addWidget(add);
    auto* card = new StudioCard(content);
    card->setObjectName(QStringLiteral("personCard"));
    card->setProperty("personID", person.id);
    return card;
}

void showPeople(CommunityView& hub, QVBoxLayout* cards)
{
    // takeAt() hands over the layout item but leaves the widget with its parent, so both are
    // deleted; otherwise the old cards would stay visible. The widget goes at once, so a card's
    // own click handler must not lead here directly.
    while (QLayoutItem* item = cards->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const CommunityPerson& person : hub.people())
        cards->addWidget(personCard(hub, person));
}

} // namespace

QWidget* peopleList(CommunityView& hub)
{
    // Made without a parent: the caller owns the tab until it places it somewhere.
    auto* list = new QWidget();
    list->setObjectName(QStringLiteral("peopleList"));
    auto* column = new QVBoxLayout(list);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(spacing);
    column->addWidget(visibilityCard(hub, list));
    column->addWidget(searchRow(hub, list));
    // The cards get a layout of their own, so that showPeople() can empty it without touching the
    // switch, the search or the friendships around it.
    auto* cards = new QVBoxLayout();
    cards->setSpacing(spacing);
    column->addLayout(cards);
    // Drawn once by hand, because the signal below only tells of later changes.
    showPeople(hub, cards);
    QObject::connect(&hub, &CommunityView::peopleChanged, list, [&hub, cards] { showPeople(hub, cards); });
    CommunityView* owner = &hub;
    auto* friends = new FriendRequestsView(
        hub.account(),
        [owner](const QString& conversationID, QDialog& sheet) { return owner->chatContent(conversationID, sheet); },
        list);
    column->addWidget(friends);
    // The friendships load themselves: the hub's refresh button reads them again, as selecting the
    // tab does, so an invitation another member sent shows without leaving the tab.
    QObject::connect(&hub, &CommunityView::refreshRequested, friends, [friends] { friends->load(); });
    return list;
}

} // namespace zd::ui
