/*
 * Shows a scrolling page of posts fetched from the account's discovery endpoint, with a busy bar,
 * an error line and a notice for a source that is not connected. Showing the view or pressing the
 * button leads to reload(), which drops the load under way and starts a new coroutine under a
 * fresh cancellation and generation number. When the reply arrives, load() checks both before it
 * touches the screen, then stores the outcome, rebuilds the cards and lets showState() derive the
 * other widgets from the busy, error and configured fields.
 */
#include "ui/features/Leads/XDiscoveryView.h"

#include "services/Cloud/CloudAccount.h"
#include "ui/design/DesignSystem.h"
#include "ui/design/EmptyState.h"
#include "ui/design/PlainLabel.h"
#include "ui/design/StudioCard.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QShowEvent>
#include <QUrl>
#include <QVBoxLayout>

namespace zd::ui {

namespace {

    const QString xHost = QStringLiteral("x.com");
    const QColor orange(0xE6, 0x7E, 0x22);

} // namespace

XDiscoveryView::XDiscoveryView(CloudAccount& account, QWidget* parent)
    : QScrollArea(parent)
    , account_(account)
{
    setWindowTitle(QStringLiteral("X · запросы на биты"));
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget(this);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(28, 28, 28, 28);
    column->setSpacing(20);

    auto* header = new QHBoxLayout();
    auto* titles = new QVBoxLayout();
    titles->setSpacing(8);
    const QColor text = palette().color(QPalette::Text);
    titles->addWidget(plainLabel(QStringLiteral("Найди свой следующий placement"), DS::font(28, QFont::Bold), text, content));
    titles->addWidget(plainLabel(QStringLiteral("Публичные запросы на биты от англоязычных артистов в X."), DS::font(13),
                                 DS::secondaryText(), content));
    header->addLayout(titles);
    header->addStretch(1);
    refresh_ = new QPushButton(QStringLiteral("Обновить"), content);
    header->addWidget(refresh_, 0, Qt::AlignVCenter);
    column->addLayout(header);

    progress_ = new QProgressBar(content);
    // A range of 0 to 0 makes the bar a moving busy indicator, as a load has no measurable
    // progress.
    progress_->setRange(0, 0);
    progress_->setTextVisible(false);
    column->addWidget(progress_);
    errorLabel_ = plainLabel(QString(), DS::font(13), orange, content);
    errorLabel_->setObjectName(QStringLiteral("xError"));
    errorLabel_->setWordWrap(true);
    column->addWidget(errorLabel_);
    notConnected_ = new EmptyState(QStringLiteral("network"), QStringLiteral("Источник X ещё не подключён"),
                                   QStringLiteral("Владелец должен подключить доступ к API X. Пользователям вводить ключи не нужно."),
                                   {}, content);
    column->addWidget(notConnected_);
    cards_ = new QVBoxLayout();
    cards_->setSpacing(20);
    column->addLayout(cards_);
    column->addStretch(1);
    setWidget(content);

    connect(refresh_, &QPushButton::clicked, this, &XDiscoveryView::reload);
    showState();
}

XDiscoveryView::~XDiscoveryView() { stopLoad(); }

bool XDiscoveryView::isPostLink(const QString& url)
{
    if (url.isEmpty())
        return false;
    const QUrl parsed(url, QUrl::StrictMode);
    if (!parsed.isValid())
        return false;
    // "file://x.com/…" names the host too: only web pages count.
    const QString scheme = parsed.scheme();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return false;
    // The host as written, case included: the parsed one is already lower case, and a port or
    // user part would make it another address.
    const QString rest = url.mid(url.indexOf(QLatin1String("://")) + 3);
    const qsizetype end = rest.indexOf(QRegularExpression(QStringLiteral("[/?#]")));
    return rest.left(end) == xHost;
}

void XDiscoveryView::showEvent(QShowEvent* event)
{
    QScrollArea::showEvent(event);
    // Spontaneous events come from the window system, such as restoring a minimised window; only a
    // show made by the application loads again.
    if (!event->spontaneous())
        reload();
}

void XDiscoveryView::hideEvent(QHideEvent* event)
{
    QScrollArea::hideEvent(event);
    // Minimising the window is spontaneous as well and lets the load go on.
    if (!event->spontaneous())
        stopLoad();
}

void XDiscoveryView::stopLoad()
{
    if (running_)
        running_->cancel();
    // Emptying the optional makes a second call harmless, so hiding, reloading and destruction may
    // follow each other in any order.
    running_.reset();
}

void XDiscoveryView::reload()
{
    stopLoad();
    running_ = Cancellation();
    // The task is not awaited: the coroutine runs on by itself, and its number lets it tell later
    // whether another load has started since.
    load(*running_, ++generation_);
}

QCoro::Task<> XDiscoveryView::load(Cancellation cancellation, quint64 generation)
{
    // The view may be destroyed during the wait below; the guarded pointer then turns null and
    // wanted() fails before any member is read.
    const QPointer<XDiscoveryView> self(this);
    CloudAccount& account = account_;
    busy_ = true;
    showState();
    // A stopped load, or one a later load overtook, leaves the screen to that later one.
    const auto wanted = [&] { return self && !cancellation.isCancelled() && self->generation_ == generation; };
    try {
        XDiscoveryReply reply
            = co_await account.request<XDiscoveryReply>(QStringLiteral("/discovery/x"), QStringLiteral("GET"), std::nullopt,
                                                        cancellation);
        if (!wanted())
            co_return;
        // Only a successful reply replaces the posts and clears the error. After a failure the
        // earlier cards and connection state stay, with the message above them.
        configured_ = reply.configured;
        posts_ = std::move(reply.posts);
        error_.clear();
        showPosts();
    } catch (const std::exception& failure) {
        if (!wanted())
            co_return;
        error_ = describe(failure);
    }
    busy_ = false;
    showState();
    // Reached only by a load that is still wanted; a dropped one returns earlier and emits
    // nothing.
    Q_EMIT loaded();
}

void XDiscoveryView::showState()
{
    refresh_->setEnabled(!busy_);
    progress_->setVisible(busy_);
    errorLabel_->setText(error_);
    errorLabel_->setVisible(!error_.isEmpty());
    // configured_ starts as true, so the notice stays away until a reply says otherwise.
    notConnected_->setVisible(!configured_);
}

QString XDiscoveryView::error() const
{
    return error_;
}

void XDiscoveryView::showPosts()
{
    // takeAt() hands over the layout item, and deleting that does not delete its widget, so both
    // are deleted here.
    while (QLayoutItem* item = cards_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    QWidget* parent = widget();
    for (const XDiscoveryPost& post : posts_) {
        auto* content = new QWidget();
        auto* column = new QVBoxLayout(content);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(12);
        QLabel* text = plainLabel(post.text, DS::font(14), palette().color(QPalette::Text), content);
        text->setWordWrap(true);
        text->setTextInteractionFlags(Qt::TextSelectableByMouse);
        column->addWidget(text);
        // A post whose link is refused still gets its card, only without the button.
        if (isPostLink(post.url)) {
            auto* link = new QPushButton(QStringLiteral("Открыть оригинал"), content);
            link->setObjectName(QStringLiteral("xPostLink"));
            link->setFlat(true);
            link->setCursor(Qt::PointingHandCursor);
            // The URL is captured by value, so the click does not depend on posts_, which the next
            // reply replaces.
            connect(link, &QPushButton::clicked, link, [url = QUrl(post.url, QUrl::StrictMode)] { QDesktopServices::openUrl(url); });
            column->addWidget(link, 0, Qt::AlignLeft);
        }
        auto* card = new StudioCard(content, parent);
        card->setObjectName(QStringLiteral("xPostCard"));
        cards_->addWidget(card);
    }
}

QList<QWidget*> XDiscoveryView::cards() const
{
    QList<QWidget*> shown;
    for (int i = 0; i < cards_->count(); ++i)
        shown << cards_->itemAt(i)->widget();
    return shown;
}

} // namespace zd::ui
