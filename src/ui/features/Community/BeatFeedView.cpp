/*
 * Shows the beat feed with its header, status line, spinner and empty state, and carries out what
 * the cards ask for. load() fetches the posts into the model, whose signals make the grid update
 * its cards; the grid calls back into makeCard() and updateCard() for their content. Likes and
 * removals send a request and then reload, so what is shown comes from the server and not from a
 * local edit. State that is not part of a post, such as pending_ and the signed-in user, reaches
 * the cards through refreshCards().
 */
#include "ui/features/Community/BeatFeedView.h"

#include "services/Cloud/CloudAccount.h"
#include "services/Community/CommunityRequests.h"
#include "services/Leads/KnownHosts.h"
#include "services/UrlText.h"
#include "ui/design/DesignSystem.h"
#include "ui/design/EmptyState.h"
#include "ui/design/ImageLoader.h"
#include "ui/design/Motion.h"
#include "ui/design/PlainLabel.h"
#include "ui/design/PrimaryButtonStyle.h"
#include "ui/design/Symbols.h"
#include "ui/features/Community/BeatCard.h"
#include "ui/features/Community/BeatFeedGrid.h"
#include "ui/features/Community/BeatFeedModel.h"
#include "ui/features/Community/BeatPostComposer.h"
#include "ui/features/Community/CommunityKit.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QProgressBar>
#include <QPushButton>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>

namespace zd::ui {

BeatFeedView::BeatFeedView(CloudAccount& account, QWidget* parent)
    : BeatFeedView(account, parent, Environment {})
{
}

BeatFeedView::BeatFeedView(CloudAccount& account, QWidget* parent, Environment environment)
    : QWidget(parent)
    , account_(account)
    , environment_(std::move(environment))
{
    setObjectName(QStringLiteral("beatFeedView"));
    // Whatever the caller left out of the environment is filled in here, before any card exists:
    // open() calls openURL and makeCard() dereferences loader without checking either.
    if (!environment_.openURL)
        environment_.openURL = [](const QUrl& url) { QDesktopServices::openUrl(url); };
    if (environment_.thumbnailOrigin.isEmpty())
        environment_.thumbnailOrigin = QStringLiteral("https://") + QLatin1String(KnownHosts::youtubeThumbnailHost);
    if (!environment_.loader)
        environment_.loader = &ImageLoader::shared();

    auto* header = new QHBoxLayout();
    auto* titles = new QVBoxLayout();
    titles->setSpacing(4);
    titles->addWidget(plainLabel(QStringLiteral("Звучит по-новому"), DS::font(26, QFont::Bold), DS::ink(), this));
    titles->addWidget(plainLabel(QStringLiteral("Биты от людей, которые создают рядом с тобой."), DS::font(13),
                                 DS::secondaryText(), this));
    header->addLayout(titles, 1);
    share_ = new QPushButton(QStringLiteral("Поделиться битом"), this);
    share_->setObjectName(QStringLiteral("shareButton"));
    share_->setIcon(Symbols::tintedIcon(QStringLiteral("plus"), Qt::white));
    PrimaryButtonStyle::apply(share_);
    connect(share_, &QPushButton::clicked, this, &BeatFeedView::openComposer);
    header->addWidget(share_, 0, Qt::AlignTop);

    status_ = new community::StatusLine(this);
    // The spinner's room goes with it: hidden, it leaves no gap between the header and the cards.
    spinnerBox_ = new QWidget(this);
    spinner_ = new QProgressBar(spinnerBox_);
    spinner_->setObjectName(QStringLiteral("feedSpinner"));
    // An empty range turns the bar into a busy indicator without a percentage.
    spinner_->setRange(0, 0);
    spinner_->setTextVisible(false);
    spinner_->setMaximumHeight(4);
    empty_ = new EmptyState(QStringLiteral("play.rectangle.on.rectangle"), QStringLiteral("Первый дроп — за тобой"),
                            QStringLiteral("Опубликуй свой бит с YouTube. Другие участники смогут его послушать и "
                                           "поставить лайк."),
                            {}, this);

    model_ = new BeatFeedModel(this);
    grid_ = new BeatFeedGrid(
        *model_, [this](const BeatFeedPost& post, QWidget* parent) { return makeCard(post, parent); },
        [this](BeatCard& card, const BeatFeedPost& post) { updateCard(card, post); }, this);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(22);
    column->addLayout(header);
    column->addWidget(status_);
    auto* spinnerBox = new QVBoxLayout(spinnerBox_);
    spinnerBox->setContentsMargins(36, 36, 36, 36);
    spinnerBox->addWidget(spinner_);
    column->addWidget(spinnerBox_);
    column->addWidget(empty_);
    column->addWidget(grid_);
    // Height to spare stays below the cards; the header keeps its lines together.
    column->addStretch(1);

    // One clock for every card's age.
    clock_ = new QTimer(this);
    clock_->setInterval(timeRefreshMilliseconds);
    connect(clock_, &QTimer::timeout, this, &BeatFeedView::refreshTimes);
    clock_->start();
    // Whether a card may offer removal depends on the signed-in user, so a new user means new
    // options for existing cards.
    connect(&account_, &CloudAccount::userChanged, this, [this] { grid_->refreshCards(); });
    showState();
}

BeatFeedView::~BeatFeedView() = default;

const std::vector<BeatFeedPost>& BeatFeedView::posts() const { return model_->posts(); }

void BeatFeedView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Spontaneous shows come from the window system, such as restoring a minimized window; they do
    // not fetch the feed again.
    if (!event->spontaneous())
        load();
}

std::optional<QUrl> BeatFeedView::openableLink(const QString& link)
{
    // Another member's text: a "file:" or custom-scheme address would start a local program.
    std::optional<QUrl> url = community::httpsLink(link);
    if (!url || url->host().isEmpty())
        return std::nullopt;
    return url;
}

std::optional<QUrl> BeatFeedView::thumbnailAddress(const BeatFeedPost& post) const
{
    // Without an address the card keeps its placeholder symbol.
    if (post.videoID.isEmpty())
        return std::nullopt;
    return QUrl(environment_.thumbnailOrigin + QStringLiteral("/vi/") + UrlText::pathSegment(post.videoID)
                + QStringLiteral("/hqdefault.jpg"));
}

bool BeatFeedView::mayRemove(const BeatFeedPost& post) const
{
    const auto& user = account_.user();
    return user
        && (user->id == post.authorID || user->role == QLatin1String("owner") || user->role == QLatin1String("admin"));
}

BeatCard* BeatFeedView::card(const QString& postID) const { return grid_->card(postID); }

BeatPostComposer* BeatFeedView::composer() const { return composer_.data(); }

BeatCard* BeatFeedView::makeCard(const BeatFeedPost& post, QWidget* parent)
{
    BeatCard::Options options;
    auto* built = new BeatCard(post, options, *environment_.loader, parent);
    // The card starts with default options and gets the real ones here, so updateCard() stays the
    // one place that works them out.
    updateCard(*built, post);
    connect(built, &BeatCard::likeClicked, this, &BeatFeedView::like);
    connect(built, &BeatCard::removeClicked, this, &BeatFeedView::remove);
    connect(built, &BeatCard::reportClicked, this, &BeatFeedView::report);
    connect(built, &BeatCard::openClicked, this, &BeatFeedView::open);
    return built;
}

// Builds the options from scratch at each call, for new cards as well as changed posts and
// refreshes. A change to pending_ or the user therefore shows only after the next call.
void BeatFeedView::updateCard(BeatCard& card, const BeatFeedPost& post)
{
    BeatCard::Options options;
    options.mayRemove = mayRemove(post);
    options.pending = pending_.contains(post.id);
    options.link = openableLink(post.link);
    options.picture = thumbnailAddress(post);
    options.avatarOrigin = account_.baseUrl();
    card.setPost(post, options);
}

void BeatFeedView::open(const QUrl& url)
{
    // The address is checked again at the moment of opening, by the same rule that decided whether
    // the card got a link.
    if (openableLink(url.toString()))
        environment_.openURL(url);
}

void BeatFeedView::refreshTimes()
{
    grid_->forEachCard([](BeatCard& card) { card.refreshTime(); });
}

// After a failed load with no posts, neither the empty state nor the grid shows, just the status
// line; with older posts the grid stays. On a first load setPosts() finds the grid hidden and
// builds no cards: showing the grid here is what makes it place them.
void BeatFeedView::showState()
{
    spinnerBox_->setVisible(loading_);
    empty_->setVisible(!loading_ && !failed_ && model_->rowCount() == 0);
    grid_->setVisible(model_->rowCount() > 0);
}

void BeatFeedView::setError(const QString& error)
{
    error_ = error;
    status_->setMessage(error_);
}

QCoro::Task<> BeatFeedView::load()
{
    // The view can be destroyed while the request runs, so no member may be touched after the wait
    // until this is checked.
    const QPointer<BeatFeedView> self(this);
    const quint64 ticket = order_.begin();
    auto outcome = co_await community::attempt(CommunityRequests::beats(account_));
    if (!self)
        co_return;
    if (outcome.succeeded()) {
        // Of overlapping reloads, an earlier one answering last would show an older feed.
        if (order_.take(ticket)) {
            model_->setPosts(std::move(outcome.value->posts));
            setError(QString());
            failed_ = false;
        }
    } else if (order_.current(ticket)) {
        setError(outcome.error);
        failed_ = true;
    }
    // Reached by outdated answers too, so loadFinished comes for each load the view outlives.
    // load() only clears loading_, so a reload of a filled feed keeps the cards without a spinner.
    loading_ = false;
    showState();
    Q_EMIT loadFinished();
}

void BeatFeedView::reload()
{
    load();
}

// The view and the callback are parameters, not captures: the lambda object dies at the end of
// this statement, while parameters live on in the coroutine's frame. The callback also runs after
// a failed reload, but not once the view is gone.
void BeatFeedView::reloadThen(std::function<void(BeatFeedView&)> after)
{
    [](QPointer<BeatFeedView> view, std::function<void(BeatFeedView&)> then) -> QCoro::Task<> {
        co_await view->load();
        if (view)
            then(*view);
    }(this, std::move(after));
}

// pending_ holds the id from the click until settle, and a second click in that time is ignored. A
// failed request settles at once; a successful one waits for the reload, so the button does not
// come back while the card still shows the old like.
void BeatFeedView::like(const BeatFeedPost& post)
{
    if (pending_.contains(post.id))
        return;
    // Read before the cards are refreshed: `post` may be a card's own copy.
    const QString id = post.id;
    const bool liked = post.isLiked();
    pending_.insert(id);
    grid_->refreshCards();
    const auto settle = [id](BeatFeedView& view) {
        // Removed before the refresh, because updateCard() reads pending_ to set the card's state.
        view.pending_.remove(id);
        view.grid_->refreshCards();
        Q_EMIT view.actionFinished();
    };
    community::runForView(this, CommunityRequests::setLike(account_, id, !liked),
                          [settle](BeatFeedView& view, community::Outcome<void> outcome) {
                              if (!outcome.succeeded()) {
                                  view.setError(outcome.error);
                                  settle(view);
                                  return;
                              }
                              view.reloadThen(settle);
                          });
}

// The card is not taken away here: it goes when the reload brings a list without the post and the
// grid finds no row for its id.
void BeatFeedView::remove(const BeatFeedPost& post)
{
    community::runForView(this, CommunityRequests::removePost(account_, post.id),
                          [](BeatFeedView& view, community::Outcome<void> outcome) {
                              if (!outcome.succeeded()) {
                                  view.setError(outcome.error);
                                  Q_EMIT view.actionFinished();
                                  return;
                              }
                              view.reloadThen([](BeatFeedView& shown) { Q_EMIT shown.actionFinished(); });
                          });
}

void BeatFeedView::report(const BeatFeedPost& post)
{
    community::runForView(this, CommunityRequests::report(account_, post.id, reportReason),
                          [](BeatFeedView& view, community::Outcome<void> outcome) {
                              // The status line carries the confirmation as well as errors, and
                              // the next load that is applied clears it. A report does not reload
                              // the feed.
                              view.setError(outcome.succeeded() ? QStringLiteral("Жалоба передана модератору")
                                                                : outcome.error);
                              Q_EMIT view.actionFinished();
                          });
}

void BeatFeedView::openComposer()
{
    // One sheet at a time: a click while the composer exists does nothing.
    if (composer_)
        return;
    auto* sheet = new BeatPostComposer(account_, this);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setWindowModality(Qt::WindowModal);
    composer_ = sheet;
    // Reloads however the sheet was closed, cancelled or not. open() below returns at once, so the
    // result can only arrive through this signal.
    connect(sheet, &QDialog::finished, this, [this] { load(); });
    sheet->open();
}

} // namespace zd::ui
