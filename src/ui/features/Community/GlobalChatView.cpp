/*
 * Runs the general chat on top of ChatPane: it builds the card with list, attachments and message
 * row, and fills the list from the forum feed. Polls, manual reloads and the reloads after an
 * action all go through load, where tickets from order_ settle which reply may change the screen.
 * showPosts then stores the posts and derives the rows from them, so a row number is also an index
 * into posts_. Sending, removing and reporting each send a request and, on success, reload before
 * they emit actionFinished. busy_ covers only sending, from the request to the end of its reload.
 */
#include "ui/features/Community/GlobalChatView.h"

#include "services/Cloud/CloudAccount.h"
#include "services/Community/CommunityRequests.h"
#include "ui/design/AvatarBadge.h"
#include "ui/design/DesignSystem.h"
#include "ui/design/EmptyState.h"
#include "ui/design/GrowingTextField.h"
#include "ui/design/PlainLabel.h"
#include "ui/design/PrimaryButtonStyle.h"
#include "ui/design/Symbols.h"
#include "ui/features/Community/AttachmentComposer.h"
#include "ui/features/Community/ChatListView.h"
#include "ui/features/Community/CommunityKit.h"

#include <QHBoxLayout>
#include <algorithm>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace zd::ui {

namespace {

// The list takes the room the rest of the chat leaves, up to its tallest; it gives way first, so
// that the message field and its send button stay in view however small the window.
constexpr int listMinimumHeight = 120;
constexpr int listHeight = 460;
constexpr int listMaximumHeight = 580;

ChatListView::Look chatLook()
{
    ChatListView::Look look;
    look.avatars = true;
    look.sideGap = 60;
    look.padding = 12;
    look.rowSpacing = 12;
    look.cornerRadius = 14;
    look.ownOpacity = 0.13;
    return look;
}

// Matches the two role names exactly; any other role, an empty one included, gives no extra
// rights.
bool isModerator(const CloudUser& user)
{
    return user.role == QLatin1String("owner") || user.role == QLatin1String("admin");
}

} // namespace

GlobalChatView::GlobalChatView(CloudAccount& account, QWidget* parent)
    : GlobalChatView(account, parent, Environment {})
{
}

// The base class is built before environment_ exists, so the loader for it is read from the
// parameter and not from the member.
GlobalChatView::GlobalChatView(CloudAccount& account, QWidget* parent, Environment environment)
    : ChatPane(account, Parts { chatLook(), QStringLiteral("Сообщение в общий чат…"), environment.loader }, parent)
    , environment_(environment)
{
    setObjectName(QStringLiteral("globalChatView"));

    ChatListView* messages = list();
    messages->setMinimumHeight(listMinimumHeight);
    messages->setMaximumHeight(listMaximumHeight);
    messages->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // Only a starting size; once the layout places the list, the height follows the room
    // available, between 120 and 580.
    messages->resize(messages->width(), listHeight);
    // popup() returns while the menu is still open, so the menu has to live on the heap; it
    // deletes itself when it closes.
    connect(messages, &ChatListView::menuRequested, this, [this](int row, const QPoint& at) {
        QMenu* menu = menuFor(row, this);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(at);
    });
    empty_ = new EmptyState(QStringLiteral("bubble.left.and.bubble.right"), QStringLiteral("Скажи привет"),
                            QStringLiteral("Это общий чат участников. Начни знакомство."), {}, this);
    empty_->setMinimumHeight(listMinimumHeight);
    empty_->setMaximumHeight(listMaximumHeight);
    empty_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);

    composer_ = new AttachmentComposer(account_, this);
    // Upload failures share the status line with load and action failures. The next two signals
    // matter because both the number of files and a running upload decide whether sending is
    // allowed.
    connect(composer_, &AttachmentComposer::failed, this, &GlobalChatView::setError);
    connect(composer_, &AttachmentComposer::attachmentsChanged, this, &GlobalChatView::updateSendButton);
    connect(composer_, &AttachmentComposer::busyChanged, this, &GlobalChatView::updateSendButton);

    connect(textField(), &QPlainTextEdit::textChanged, this, &GlobalChatView::updateSendButton);
    QPushButton* send = sendButton();
    send->setIcon(Symbols::tintedIcon(QStringLiteral("arrow.up"), Qt::white, 16));
    send->setAccessibleName(QStringLiteral("Отправить сообщение"));
    send->setToolTip(QStringLiteral("Отправить сообщение"));
    connect(send, &QPushButton::clicked, this, &GlobalChatView::send);

    auto* card = new QFrame(this);
    card->setObjectName(QStringLiteral("chatCard"));
    card->setStyleSheet(QStringLiteral("#chatCard { background: rgba(0, 0, 0, 8); border-radius: 22px; }"));
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(18, 18, 18, 18);
    column->setSpacing(14);
    QWidget* header = buildHeader();
    column->addWidget(header);
    column->addWidget(statusLine());
    // The placeholder and the list have the same stretch, but at most one of them is visible, and
    // a hidden widget takes no room in the layout.
    column->addWidget(empty_, 1);
    column->addWidget(messages, 1);
    column->addWidget(composer_);
    column->addLayout(composerRow());
    // A vertical policy of Maximum stops these three at their size hint, so spare height goes to
    // the list or the placeholder instead.
    for (QWidget* fixed : std::initializer_list<QWidget*> { header, static_cast<QWidget*>(statusLine()), static_cast<QWidget*>(composer_) })
        fixed->setSizePolicy(fixed->sizePolicy().horizontalPolicy(), QSizePolicy::Maximum);
    // The chat fills the height its place gives it (the hub shows it without scrolling); room
    // beyond the tallest list stays below the card.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(card, 1);
    outer->addStretch(0);

    // Sets the first state, once every widget it touches exists. answered_ is still false, so the
    // list and the placeholder both stay hidden until a reply comes, and the send button starts
    // disabled.
    showPosts({});
    updateSendButton();
}

GlobalChatView::~GlobalChatView()
{
    // Before any member goes: the poll in flight ends within this call.
    stopPolling();
}

QWidget* GlobalChatView::buildHeader()
{
    auto* header = new QWidget(this);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    row->addWidget(new AvatarBadge(QStringLiteral("VC"), header));
    auto* titles = new QVBoxLayout();
    titles->setSpacing(2);
    titles->addWidget(plainLabel(QStringLiteral("Общий чат"), DS::font(17, QFont::Bold), DS::ink(), header));
    titles->addWidget(plainLabel(QStringLiteral("Знакомства, идеи и музыка. Уважай собеседников."), DS::captionFont(),
                                 DS::secondaryText(), header));
    row->addLayout(titles, 1);
    return header;
}

QCoro::Task<> GlobalChatView::load(std::optional<Cancellation> cancellation)
{
    const QPointer<GlobalChatView> self(this);
    // The ticket is drawn before the request goes out, so what counts is the order in which loads
    // were started and not the order in which their replies arrive.
    const quint64 ticket = order_.begin();
    auto outcome = co_await community::attempt(
        CommunityRequests::feed(account_, QStringLiteral("forum"), cancellation));
    // A cancelled load ends silently, without loadFinished. The token is checked as well as the
    // outcome, since it may have been cancelled although a reply came back.
    if (!self || outcome.cancelled || (cancellation && cancellation->isCancelled()))
        co_return;
    if (outcome.succeeded()) {
        // A reply older than the list on screen would bring back what an action just changed.
        if (order_.take(ticket)) {
            // The feed's order is turned round for display: a reply of posts 30, 20, 10 becomes
            // 10, 20, 30, with the last one at the bottom.
            std::vector<CommunityPost> posts = std::move(outcome.value->posts);
            std::reverse(posts.begin(), posts.end());
            answered_ = true;
            showPosts(std::move(posts));
        }
    } else if (order_.current(ticket)) {
        // Only the current load may report a failure. The posts already shown stay, but the
        // placeholder is hidden, because a failed load can't tell whether the chat is empty.
        setError(outcome.error);
        answered_ = false;
        empty_->setVisible(false);
    }
    Q_EMIT loadFinished();
}

void GlobalChatView::reload()
{
    load();
}

// Runs the callback when the load has ended, whether it brought a list, failed or was dropped, but
// not if the view has gone by then. Callers can therefore rely on it to end their busy state.
void GlobalChatView::reloadThen(std::function<void(GlobalChatView&)> after)
{
    // The view and the callback are passed as parameters, which the coroutine keeps in its own
    // frame. Captures would live in the temporary lambda, which is gone after the first
    // suspension.
    [](QPointer<GlobalChatView> view, std::function<void(GlobalChatView&)> then) -> QCoro::Task<> {
        co_await view->load();
        if (view)
            then(*view);
    }(this, std::move(after));
}

void GlobalChatView::showPosts(std::vector<CommunityPost> posts)
{
    posts_ = std::move(posts);
    std::vector<ChatRow> rows;
    rows.reserve(posts_.size());
    for (const CommunityPost& post : posts_)
        rows.push_back(ChatRow::from(post));
    // Visible first, so that the list scrolls within its real height.
    empty_->setVisible(posts_.empty() && answered_);
    // Together with the line above this gives three states: posts show the list, an answered empty
    // chat shows the placeholder, and an unanswered one shows neither.
    list()->setVisible(!posts_.empty());
    list()->showRows(std::move(rows));
}

void GlobalChatView::setBusy(bool busy)
{
    busy_ = busy;
    updateSendButton();
}

void GlobalChatView::updateSendButton()
{
    // Spaces alone count as blank, but one attached file makes even an empty text sendable.
    const bool blank = textField()->text().trimmed().isEmpty() && composer_->attachments().empty();
    sendButton()->setEnabled(!busy_ && !composer_->busy() && !blank);
}

void GlobalChatView::send()
{
    // The button's state is the one gate for sending, so a call that doesn't come from a click
    // obeys the same conditions.
    if (!sendButton()->isEnabled())
        return;
    // Disables the button before the request starts, so a second click can't send the same message
    // twice.
    setBusy(true);
    QStringList ids;
    for (const CommunityAttachment& file : composer_->attachments())
        ids << file.id;
    community::runForView(this, CommunityRequests::postToForum(account_, textField()->text(), ids),
                          [](GlobalChatView& view, community::Outcome<void> outcome) {
                              if (!outcome.succeeded()) {
                                  // The text and the files are left in place, so the member can
                                  // try again without writing the message anew.
                                  view.setError(outcome.error);
                                  view.setBusy(false);
                                  Q_EMIT view.actionFinished();
                                  return;
                              }
                              // Clearing the field fires textChanged and so updateSendButton, but
                              // busy_ is still set and the button stays off until the reload ends.
                              view.textField()->clear();
                              view.composer_->clear();
                              view.setError(QString());
                              view.reloadThen([](GlobalChatView& shown) {
                                  shown.setBusy(false);
                                  Q_EMIT shown.actionFinished();
                              });
                          });
}

bool GlobalChatView::mayRemove(const CommunityPost& post) const
{
    // With nobody signed in, removal is refused outright; otherwise being the author or having a
    // moderator role is enough.
    const auto& user = account_.user();
    return user && (user->id == post.authorID || isModerator(*user));
}

void GlobalChatView::remove(const CommunityPost& post)
{
    // The post isn't taken out of posts_ here; it leaves the screen when the reload brings a list
    // without it.
    community::runForView(this, CommunityRequests::removePost(account_, post.id),
                          [](GlobalChatView& view, community::Outcome<void> outcome) {
                              if (!outcome.succeeded()) {
                                  view.setError(outcome.error);
                                  Q_EMIT view.actionFinished();
                                  return;
                              }
                              view.reloadThen([](GlobalChatView& shown) { Q_EMIT shown.actionFinished(); });
                          });
}

void GlobalChatView::report(const CommunityPost& post)
{
    community::runForView(this, CommunityRequests::report(account_, post.id, reportReason),
                          [](GlobalChatView& view, community::Outcome<void> outcome) {
                              if (!outcome.succeeded()) {
                                  view.setError(outcome.error);
                                  Q_EMIT view.actionFinished();
                                  return;
                              }
                              // Shown once the list has come back, over whatever that reload said.
                              view.reloadThen([](GlobalChatView& shown) {
                                  // The status line carries this success notice too, so error()
                                  // isn't proof of a failure.
                                  shown.setError(QStringLiteral("Жалоба отправлена"));
                                  Q_EMIT shown.actionFinished();
                              });
                          });
}

QMenu* GlobalChatView::menuFor(int row, QWidget* parent)
{
    auto* menu = new QMenu(parent);
    // A row outside the list, for instance one that has gone since the click, gets an empty menu
    // rather than null, so callers can use the result unchecked.
    if (row < 0 || row >= static_cast<int>(posts_.size()))
        return menu;
    // A copy, because a poll may replace posts_ while the menu is open; the actions still act on
    // the message that was clicked.
    const CommunityPost post = posts_[static_cast<std::size_t>(row)];
    if (mayRemove(post))
        connect(menu->addAction(QStringLiteral("Удалить")), &QAction::triggered, this, [this, post] { remove(post); });
    connect(menu->addAction(QStringLiteral("Пожаловаться")), &QAction::triggered, this, [this, post] { report(post); });
    return menu;
}

} // namespace zd::ui
