/*
 * Shows the hub's news posts as cards and, for managers, a form for publishing. The posts, the
 * draft text and link, the busy state and the errors all belong to the hub; the tab redraws when
 * the hub signals a change and writes each edit of the form straight back. Requests are bound to
 * the hub rather than to the tab, so their replies are handled even if the tab has been replaced
 * meanwhile. After publishing or removing, the hub loads again, and the cards follow from its
 * postsChanged signal.
 */
#include "ui/features/Community/NewsFeedTab.h"

#include "services/Cloud/CloudAccount.h"
#include "services/Community/CommunityRequests.h"
#include "services/Community/CommunityTime.h"
#include "ui/design/AvatarBadge.h"
#include "ui/design/DesignSystem.h"
#include "ui/design/EmptyState.h"
#include "ui/design/GrowingTextField.h"
#include "ui/design/InterfaceTheme.h"
#include "ui/design/PlainLabel.h"
#include "ui/design/PrimaryButtonStyle.h"
#include "ui/design/StudioCard.h"
#include "ui/design/Symbols.h"
#include "ui/features/Community/AttachmentList.h"
#include "ui/features/Community/CommunityKit.h"
#include "ui/features/Community/CommunityView.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <memory>

namespace zd::ui {

NewsFeedTab::NewsFeedTab(CommunityView& hub, QWidget* parent, Environment environment)
    : QWidget(parent)
    , hub_(hub)
    , environment_(std::move(environment))
{
    setObjectName(QStringLiteral("newsFeedTab"));
    // Fills in the desktop's own handler when the caller gave none, so the link buttons can call
    // openURL without checking it.
    if (!environment_.openURL)
        environment_.openURL = [](const QUrl& url) { QDesktopServices::openUrl(url); };
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    // The role is read once, while the tab is built. For anyone else composer_, text_, link_ and
    // publish_ stay null, which is why the later methods test for them.
    if (isManager()) {
        composer_ = buildComposer();
        column->addWidget(composer_);
    }
    empty_ = new EmptyState(QStringLiteral("text.bubble"), QStringLiteral("Пока тихо"),
                            QStringLiteral("Здесь появятся новости, полезные ссылки и новые наборы от разработчика."), {},
                            this);
    column->addWidget(empty_);
    cards_ = new QVBoxLayout();
    cards_->setSpacing(16);
    column->addLayout(cards_);
    connect(&hub_, &CommunityView::postsChanged, this, &NewsFeedTab::showPosts);
    // Busy changes touch only the placeholder and the button; rebuilding the cards here would
    // close an open menu for nothing.
    connect(&hub_, &CommunityView::busyChanged, this, [this] {
        showEmptyState();
        updatePublishButton();
    });
    // The hub may already hold posts from before this tab existed, and no signal would announce
    // those.
    showPosts();
}

bool NewsFeedTab::isManager() const
{
    const auto& user = hub_.account().user();
    return user && (user->role == QLatin1String("owner") || user->role == QLatin1String("admin"));
}

// A manager may remove any post, a member only his own; without a signed-in user both tests fail.
bool NewsFeedTab::mayRemove(const CommunityPost& post) const
{
    const auto& user = hub_.account().user();
    return isManager() || (user && user->id == post.authorID);
}

QWidget* NewsFeedTab::buildComposer()
{
    auto* content = new QWidget();
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    column->addWidget(plainLabel(QStringLiteral("Новая публикация"), DS::font(15, QFont::DemiBold), DS::ink(), content));
    text_ = new GrowingTextField(QStringLiteral("Текст публикации"), 3, 8, content);
    text_->setObjectName(QStringLiteral("newsText"));
    // The draft is put in before the signals are connected, so restoring it doesn't write it back
    // to the hub.
    text_->setText(hub_.text());
    column->addWidget(text_);
    link_ = new QLineEdit(hub_.link(), content);
    link_->setObjectName(QStringLiteral("newsLinkField"));
    link_->setPlaceholderText(QStringLiteral("Ссылка https:// — необязательно"));
    column->addWidget(link_);
    auto* row = new QHBoxLayout();
    row->addWidget(plainLabel(QStringLiteral("Уважай участников. Спам и оскорбления удаляются."), DS::captionFont(),
                              DS::secondaryText(), content),
                   1);
    publish_ = new QPushButton(QStringLiteral("Опубликовать"), content);
    publish_->setObjectName(QStringLiteral("publishButton"));
    PrimaryButtonStyle::apply(publish_);
    row->addWidget(publish_);
    column->addLayout(row);

    // The fields live in the hub, so that they survive a change of tab.
    connect(text_, &QPlainTextEdit::textChanged, this, [this] {
        // The hub has to be updated first, because updatePublishButton reads the text from there
        // and not from the field.
        hub_.setText(text_->text());
        updatePublishButton();
    });
    connect(link_, &QLineEdit::textChanged, this, [this](const QString& link) { hub_.setLink(link); });
    connect(publish_, &QPushButton::clicked, this, &NewsFeedTab::publish);
    auto* card = new StudioCard(content, this);
    card->setObjectName(QStringLiteral("newsComposer"));
    updatePublishButton();
    return card;
}

void NewsFeedTab::updatePublishButton()
{
    // A link alone isn't enough: the text must hold something other than spaces. Without the form
    // there is no button to update.
    if (publish_)
        publish_->setEnabled(!hub_.busy() && !hub_.text().trimmed().isEmpty());
}

void NewsFeedTab::publish()
{
    if (!publish_ || !publish_->isEnabled())
        return;
    // Busy from the request to the end of the reload that follows it.
    auto hold = std::make_shared<CommunityView::BusyHold>(hub_.holdBusy());
    // The hold is shared because it passes from this method to the reply handler and on to the
    // reload. On failure nothing takes it further, so it ends with the handler, and the draft
    // stays as it was.
    community::runForView(&hub_, CommunityRequests::publishNews(hub_.account(), hub_.text(), hub_.link()),
                          [hold](CommunityView& hub, community::Outcome<void> outcome) mutable {
                              if (!outcome.succeeded()) {
                                  hub.setError(outcome.error);
                                  return;
                              }
                              // The hub's draft is cleared directly as well as through the fields,
                              // since there may be no news tab at this moment whose fields would
                              // pass the change on.
                              hub.setText(QString());
                              hub.setLink(QString());
                              // The tab that sent the post may have been replaced, so the tabs
                              // that exist now are looked up instead of capturing this. link_
                              // needs no test of its own, as both fields are made together.
                              for (NewsFeedTab* tab : hub.findChildren<NewsFeedTab*>()) {
                                  if (tab->text_) {
                                      tab->text_->clear();
                                      tab->link_->clear();
                                  }
                              }
                              // The hub and the hold are parameters so that they live in the
                              // coroutine's frame; captures would vanish with the temporary lambda
                              // at the first suspension. Releasing the hold only after the load
                              // keeps the publish button off until then.
                              [](CommunityView* shown, std::shared_ptr<CommunityView::BusyHold> held) -> QCoro::Task<> {
                                  co_await shown->load();
                                  held.reset();
                              }(&hub, std::move(hold));
                          });
}

// No card is deleted here: success makes the hub load again, and its signal rebuilds them all. A
// failure leaves the feed as it is.
void NewsFeedTab::remove(const CommunityPost& post)
{
    community::runForView(&hub_, CommunityRequests::removePost(hub_.account(), post.id),
                          [](CommunityView& hub, community::Outcome<void> outcome) {
                              if (outcome.succeeded())
                                  hub.load();
                              else
                                  hub.setError(outcome.error);
                          });
}

void NewsFeedTab::report(const CommunityPost& post)
{
    community::runForView(&hub_, CommunityRequests::report(hub_.account(), post.id, reportReason),
                          [](CommunityView& hub, community::Outcome<void> outcome) {
                              // A report doesn't change the feed, so nothing is reloaded. The
                              // hub's error text carries the thanks as well as the failure.
                              hub.setError(outcome.succeeded() ? QStringLiteral("Жалоба отправлена модератору")
                                                               : outcome.error);
                          });
}

// Looks through the cards built at this moment by the postID property that buildCard sets. The
// pointer is good only until the next showPosts, which deletes them all.
QWidget* NewsFeedTab::card(const QString& postID) const
{
    for (QWidget* built : findChildren<StudioCard*>(QStringLiteral("newsCard"))) {
        if (built->property("postID").toString() == postID)
            return built;
    }
    return nullptr;
}

QMenu* NewsFeedTab::menuFor(const QString& postID) const
{
    QWidget* built = card(postID);
    auto* button = built ? built->findChild<QToolButton*>(QStringLiteral("postMenu")) : nullptr;
    return button ? button->menu() : nullptr;
}

// Rebuilds every card, in the hub's order, instead of comparing old and new posts. Pointers to
// cards, their buttons or menus don't survive this call.
void NewsFeedTab::showPosts()
{
    while (QLayoutItem* item = cards_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const CommunityPost& post : hub_.posts())
        cards_->addWidget(buildCard(post));
    showEmptyState();
}

void NewsFeedTab::showEmptyState()
{
    // Emptiness alone proves nothing while a load is running or before the news tab has had an
    // answer, so all three conditions must hold before the feed is called quiet.
    empty_->setVisible(hub_.posts().empty() && !hub_.busy() && hub_.answered(CommunityView::newsTab));
}

QWidget* NewsFeedTab::buildCard(const CommunityPost& post)
{
    auto* content = new QWidget();
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);

    auto* header = new QHBoxLayout();
    header->setSpacing(10);
    header->addWidget(new AvatarBadge(post.name, post.authorID, hub_.account().baseUrl(), content));
    auto* names = new QVBoxLayout();
    names->setSpacing(2);
    auto* name = plainLabel(post.name, DS::font(14, QFont::DemiBold), DS::ink(), content);
    name->setObjectName(QStringLiteral("newsAuthor"));
    names->addWidget(name);
    // The relative time is worked out once and stays as it is until the card is built again.
    names->addWidget(plainLabel(CommunityTime::relative(post.createdAt), DS::captionFont(), DS::secondaryText(), content));
    header->addLayout(names, 1);
    auto* menuButton = new QToolButton(content);
    menuButton->setObjectName(QStringLiteral("postMenu"));
    menuButton->setIcon(Symbols::tintedIcon(QStringLiteral("ellipsis"), DS::secondaryText()));
    menuButton->setAutoRaise(true);
    menuButton->setFixedWidth(24);
    menuButton->setPopupMode(QToolButton::InstantPopup);
    // QToolButton::setMenu doesn't take ownership, so the button is made the parent and the menu
    // goes with its card.
    auto* menu = new QMenu(menuButton);
    if (mayRemove(post)) {
        QAction* removal = menu->addAction(QStringLiteral("Удалить"));
        // The post is copied into the action, because the hub may replace its list while this
        // card's menu is open.
        connect(removal, &QAction::triggered, this, [this, post] { remove(post); });
    }
    connect(menu->addAction(QStringLiteral("Пожаловаться на спам или нарушение")), &QAction::triggered, this,
            [this, post] { report(post); });
    menuButton->setMenu(menu);
    header->addWidget(menuButton, 0, Qt::AlignTop);
    column->addLayout(header);

    auto* text = plainLabel(post.text, DS::font(14), DS::ink(), content);
    // The form's input field has the same object name, so a search across the tab must also give
    // the widget type to tell them apart.
    text->setObjectName(QStringLiteral("newsText"));
    text->setWordWrap(true);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    column->addWidget(text);
    column->addWidget(new AttachmentList(hub_.account(), post.attachments, content));

    // A post whose link httpsLink doesn't accept simply gets no button. Otherwise the label is
    // only the host, without the path, and a fixed text stands in if the host is empty.
    if (const std::optional<QUrl> url = community::httpsLink(post.link)) {
        const QString label = url->host().isEmpty() ? QStringLiteral("Открыть материал") : url->host();
        auto* link = new QPushButton(label, content);
        link->setObjectName(QStringLiteral("newsLink"));
        link->setFlat(true);
        link->setCursor(Qt::PointingHandCursor);
        link->setIcon(Symbols::tintedIcon(QStringLiteral("arrow.up.right.square"), InterfaceTheme::shared().accent()));
        // The accent colour is written into the style sheet as a value, so a later change of
        // accent shows only on cards built after it.
        link->setStyleSheet(QStringLiteral("QPushButton { text-align: left; padding: 0; color: %1; }")
                                .arg(InterfaceTheme::shared().accent().name()));
        // The address is captured by value, since the optional it comes from ends with this block.
        connect(link, &QPushButton::clicked, this, [this, address = *url] { environment_.openURL(address); });
        column->addWidget(link, 0, Qt::AlignLeft);
    }
    auto* card = new StudioCard(content, this);
    card->setObjectName(QStringLiteral("newsCard"));
    card->setProperty("postID", post.id);
    return card;
}

} // namespace zd::ui
