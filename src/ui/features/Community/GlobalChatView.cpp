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
#include <QShowEvent>
#include <QVBoxLayout>

namespace zd::ui {

namespace {

constexpr int listMinimumHeight = 280;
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

bool isModerator(const CloudUser& user)
{
    return user.role == QLatin1String("owner") || user.role == QLatin1String("admin");
}

} // namespace

GlobalChatView::GlobalChatView(CloudAccount& account, QWidget* parent)
    : GlobalChatView(account, parent, Environment {})
{
}

GlobalChatView::GlobalChatView(CloudAccount& account, QWidget* parent, Environment environment)
    : QWidget(parent)
    , account_(account)
    , environment_(environment)
    , poll_([this](Cancellation cancellation) { return load(cancellation); })
{
    setObjectName(QStringLiteral("globalChatView"));
    status_ = new community::StatusLine(this);

    list_ = new ChatListView(account_, chatLook(), this, environment_.loader);
    list_->setMinimumHeight(listMinimumHeight);
    list_->setMaximumHeight(listMaximumHeight);
    list_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    list_->resize(list_->width(), listHeight);
    connect(list_, &ChatListView::failed, this, &GlobalChatView::setError);
    connect(list_, &ChatListView::menuRequested, this, [this](int row, const QPoint& at) {
        QMenu* menu = menuFor(row, this);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(at);
    });
    empty_ = new EmptyState(QStringLiteral("bubble.left.and.bubble.right"), QStringLiteral("Скажи привет"),
                            QStringLiteral("Это общий чат участников. Начни знакомство."), {}, this);
    empty_->setMinimumHeight(listMinimumHeight);

    composer_ = new AttachmentComposer(account_, this);
    connect(composer_, &AttachmentComposer::failed, this, &GlobalChatView::setError);
    connect(composer_, &AttachmentComposer::attachmentsChanged, this, &GlobalChatView::updateSendButton);
    connect(composer_, &AttachmentComposer::busyChanged, this, &GlobalChatView::updateSendButton);

    text_ = new GrowingTextField(QStringLiteral("Сообщение в общий чат…"), 1, 5, this);
    text_->setObjectName(QStringLiteral("chatText"));
    connect(text_, &QPlainTextEdit::textChanged, this, &GlobalChatView::updateSendButton);
    send_ = new QPushButton(this);
    send_->setObjectName(QStringLiteral("sendButton"));
    send_->setIcon(Symbols::tintedIcon(QStringLiteral("arrow.up"), Qt::white, 16));
    send_->setAccessibleName(QStringLiteral("Отправить сообщение"));
    send_->setToolTip(QStringLiteral("Отправить сообщение"));
    PrimaryButtonStyle::apply(send_);
    connect(send_, &QPushButton::clicked, this, &GlobalChatView::send);
    auto* composerRow = new QHBoxLayout();
    composerRow->setSpacing(10);
    composerRow->addWidget(text_, 1, Qt::AlignBottom);
    composerRow->addWidget(send_, 0, Qt::AlignBottom);

    auto* card = new QFrame(this);
    card->setObjectName(QStringLiteral("chatCard"));
    card->setStyleSheet(QStringLiteral("#chatCard { background: rgba(0, 0, 0, 8); border-radius: 22px; }"));
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(18, 18, 18, 18);
    column->setSpacing(14);
    column->addWidget(buildHeader());
    column->addWidget(status_);
    column->addWidget(empty_);
    column->addWidget(list_, 1);
    column->addWidget(composer_);
    column->addLayout(composerRow);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(card);

    connect(&account_, &CloudAccount::userChanged, this, [this] {
        list_->chatModel().setOwnID(account_.user() ? std::optional<QString>(account_.user()->id) : std::nullopt);
    });
    list_->chatModel().setOwnID(account_.user() ? std::optional<QString>(account_.user()->id) : std::nullopt);
    showPosts({});
    updateSendButton();
}

GlobalChatView::~GlobalChatView()
{
    // Before any member goes: the poll in flight ends within this call.
    poll_.stop();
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

void GlobalChatView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!event->spontaneous())
        poll_.start();
}

void GlobalChatView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    if (!event->spontaneous())
        poll_.stop();
}

QCoro::Task<> GlobalChatView::load(std::optional<Cancellation> cancellation)
{
    const QPointer<GlobalChatView> self(this);
    const quint64 ticket = order_.begin();
    auto outcome = co_await community::attempt(
        CommunityRequests::feed(account_, QStringLiteral("forum"), cancellation));
    if (!self || outcome.cancelled || (cancellation && cancellation->isCancelled()))
        co_return;
    if (outcome.succeeded()) {
        // A reply older than the list on screen would bring back what an action just changed.
        if (order_.take(ticket)) {
            std::vector<CommunityPost> posts = std::move(outcome.value->posts);
            std::reverse(posts.begin(), posts.end());
            answered_ = true;
            showPosts(std::move(posts));
        }
    } else if (order_.current(ticket)) {
        setError(outcome.error);
        answered_ = false;
        empty_->setVisible(false);
    }
    Q_EMIT loadFinished();
}

void GlobalChatView::reloadThen(std::function<void(GlobalChatView&)> after)
{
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
    list_->setVisible(!posts_.empty());
    list_->showRows(std::move(rows));
}

void GlobalChatView::setError(const QString& error)
{
    error_ = error;
    status_->setMessage(error_);
}

void GlobalChatView::setBusy(bool busy)
{
    busy_ = busy;
    updateSendButton();
}

void GlobalChatView::updateSendButton()
{
    const bool blank = text_->text().trimmed().isEmpty() && composer_->attachments().empty();
    send_->setEnabled(!busy_ && !composer_->busy() && !blank);
}

void GlobalChatView::send()
{
    if (!send_->isEnabled())
        return;
    setBusy(true);
    QStringList ids;
    for (const CommunityAttachment& file : composer_->attachments())
        ids << file.id;
    community::runForView(this, CommunityRequests::postToForum(account_, text_->text(), ids),
                          [](GlobalChatView& view, community::Outcome<void> outcome) {
                              if (!outcome.succeeded()) {
                                  view.setError(outcome.error);
                                  view.setBusy(false);
                                  Q_EMIT view.actionFinished();
                                  return;
                              }
                              view.text_->clear();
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
    const auto& user = account_.user();
    return user && (user->id == post.authorID || isModerator(*user));
}

void GlobalChatView::remove(const CommunityPost& post)
{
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
                                  shown.setError(QStringLiteral("Жалоба отправлена"));
                                  Q_EMIT shown.actionFinished();
                              });
                          });
}

QMenu* GlobalChatView::menuFor(int row, QWidget* parent)
{
    auto* menu = new QMenu(parent);
    if (row < 0 || row >= static_cast<int>(posts_.size()))
        return menu;
    const CommunityPost post = posts_[static_cast<std::size_t>(row)];
    if (mayRemove(post))
        connect(menu->addAction(QStringLiteral("Удалить")), &QAction::triggered, this, [this, post] { remove(post); });
    connect(menu->addAction(QStringLiteral("Пожаловаться")), &QAction::triggered, this, [this, post] { report(post); });
    return menu;
}

} // namespace zd::ui
