/*
 * Runs the community screen: it swaps the tab contents, loads the lists behind them and keeps one
 * chat sheet in step with the chosen conversation. Selecting a tab rebuilds its content, then
 * starts a load whose reply fills a list and emits a signal for the content to redraw from.
 * Showing the hub starts such a load and hiding it stops it. Because replies arrive after the user
 * may have moved on, a load carries a cancellation token and a per-tab generation number, and
 * checks both before it touches the hub's state.
 */
#include "ui/features/Community/CommunityView.h"

#include "services/Cloud/CloudAccount.h"
#include "services/Community/CommunityPaths.h"
#include "ui/design/DesignSystem.h"
#include "ui/design/Motion.h"
#include "ui/design/Symbols.h"
#include "ui/features/Community/CommunityKit.h"
#include "ui/features/Community/CommunityTabButton.h"
#include "ui/features/Community/CommunityTabs.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QShowEvent>
#include <QVBoxLayout>

namespace zd::ui {

namespace {

constexpr int margin = 28;
constexpr int rowSpacing = 22;
constexpr int tabSpacing = 8;
constexpr int contentSpacing = 14;
constexpr int contentBottom = 20;

QLabel* label(const QString& text, const QFont& font, const QColor& colour, QWidget* parent)
{
    auto* out = community::outsideText(text, parent);
    out->setFont(font);
    QPalette palette = out->palette();
    palette.setColor(QPalette::WindowText, colour);
    out->setPalette(palette);
    return out;
}

const QString get = QStringLiteral("GET");

} // namespace

const QStringList& CommunityView::tabNames()
{
    static const QStringList names = { beatsTab, chatTab, directTab, friendsTab, newsTab, rankingTab };
    return names;
}

QString CommunityView::tabIcon(const QString& tab)
{
    if (tab == beatsTab)
        return QStringLiteral("play.rectangle.on.rectangle");
    if (tab == chatTab)
        return QStringLiteral("bubble.left.and.bubble.right");
    if (tab == directTab)
        return QStringLiteral("paperplane");
    if (tab == friendsTab)
        return QStringLiteral("person.2");
    if (tab == newsTab)
        return QStringLiteral("megaphone");
    return QStringLiteral("trophy");
}

CommunityView::BusyHold::BusyHold(CommunityView& hub)
    : hub_(&hub)
{
    hub.changeBusy(+1);
}

// The source is left with a null hub, so of the two objects just one takes the count down again.
// Without the exchange one hold would be released twice.
CommunityView::BusyHold::BusyHold(BusyHold&& other) noexcept
    : hub_(std::exchange(other.hub_, nullptr))
{
}

CommunityView::BusyHold::~BusyHold()
{
    // The pointer is null after a move and also once the hub is destroyed; in both cases there is
    // nothing to release.
    if (hub_)
        hub_->changeBusy(-1);
}

CommunityView::CommunityView(CloudAccount& account, QWidget* parent, Environment environment)
    : QWidget(parent)
    , account_(account)
    , environment_(std::move(environment))
    , section_(beatsTab)
{
    setObjectName(QStringLiteral("communityView"));
    setWindowTitle(QStringLiteral("Сообщество"));

    status_ = new community::StatusLine(this);
    busyBar_ = new QProgressBar(this);
    busyBar_->setObjectName(QStringLiteral("busyBar"));
    busyBar_->setRange(0, 0);
    busyBar_->setTextVisible(false);
    busyBar_->setMaximumHeight(4);
    busyBar_->setVisible(false);

    scroll_ = new QScrollArea(this);
    scroll_->setObjectName(QStringLiteral("tabScroll"));
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(margin, margin, margin, margin);
    column->setSpacing(rowSpacing);
    column->addWidget(buildHeader());
    column->addWidget(buildTabBar());
    column->addWidget(status_);
    column->addWidget(busyBar_);
    column->addWidget(scroll_, 1);
    // This comes last because a factory receives the hub and may use it at once: the status line,
    // the busy bar and the refresh button must exist by then. No load starts here; the first show
    // event does that.
    showTabContent();
}

CommunityView::~CommunityView()
{
    // Cancels the tab's own load while the members still exist. A load begun through load() has no
    // stored token and finds out from its QPointer instead.
    stopTabLoad();
}

QWidget* CommunityView::buildHeader()
{
    auto* header = new QWidget(this);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    auto* titles = new QVBoxLayout();
    titles->setSpacing(6);
    titles->addWidget(label(QStringLiteral("На одной волне"), DS::font(30, QFont::Bold), DS::ink(), header));
    titles->addWidget(label(QStringLiteral("Знакомься. Делись идеями. Создавай вместе."), DS::font(13),
                            DS::secondaryText(), header));
    row->addLayout(titles, 1);
    refresh_ = new QPushButton(header);
    refresh_->setObjectName(QStringLiteral("refreshButton"));
    refresh_->setIcon(Symbols::tintedIcon(QStringLiteral("arrow.clockwise"), DS::ink(), 18));
    refresh_->setAccessibleName(QStringLiteral("Обновить"));
    refresh_->setToolTip(QStringLiteral("Обновить"));
    refresh_->setFlat(true);
    // Its load belongs to nothing: neither a tab change nor the hub leaving stops it. A tab that
    // loads what it shows itself (the feed, the general chat, the friendships, the proofs) reloads too.
    connect(refresh_, &QPushButton::clicked, this, [this] {
        load();
        Q_EMIT refreshRequested();
    });
    row->addWidget(refresh_, 0, Qt::AlignTop);
    return header;
}

QWidget* CommunityView::buildTabBar()
{
    auto* bar = new QWidget();
    tabRow_ = new QHBoxLayout(bar);
    tabRow_->setContentsMargins(0, 0, 0, 0);
    tabRow_->setSpacing(tabSpacing);
    for (const QString& name : tabNames()) {
        auto* button = new CommunityTabButton(name, tabIcon(name), bar);
        button->setSelected(name == section_);
        connect(button, &QAbstractButton::clicked, this, [this, name] { setSection(name); });
        tabRow_->addWidget(button);
    }
    tabRow_->addStretch(1);
    auto* area = new QScrollArea(this);
    area->setObjectName(QStringLiteral("tabBar"));
    area->setFrameShape(QFrame::NoFrame);
    area->setWidget(bar);
    area->setWidgetResizable(true);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Measured after the buttons were added, as the row's height comes from them. With the
    // vertical scroll bar off, the area has to be as tall as the row.
    area->setFixedHeight(bar->sizeHint().height());
    return area;
}

CommunityTabButton* CommunityView::tabButton(const QString& tab) const
{
    for (CommunityTabButton* button : findChildren<CommunityTabButton*>()) {
        if (button->text() == tab)
            return button;
    }
    return nullptr;
}

void CommunityView::setSection(const QString& section)
{
    // An unknown name is ignored, so section_ is one of tabNames() at all times. Selecting the
    // current tab again neither rebuilds its content nor reloads it.
    if (section == section_ || !tabNames().contains(section))
        return;
    // section_ changes first because the steps below read it. The new content is built and
    // connected before the load starts, so it does not miss the load's signals.
    section_ = section;
    for (CommunityTabButton* button : findChildren<CommunityTabButton*>())
        button->setSelected(button->text() == section_);
    showTabContent();
    Q_EMIT sectionChanged(section_);
    startTabLoad();
}

void CommunityView::showTabContent()
{
    auto* holder = new QWidget();
    holder->setObjectName(QStringLiteral("tabContentHolder"));
    auto* column = new QVBoxLayout(holder);
    column->setContentsMargins(0, 0, 0, contentBottom);
    column->setSpacing(contentSpacing);
    // An entry in the environment replaces the built-in factory for that tab. The content shows
    // the lists the hub already holds until the load brings new ones.
    const TabFactory factory = environment_.tabs.value(section_, CommunityTabs::factory(section_));
    content_ = factory(*this);
    content_->setParent(holder);
    // A tab that wants the whole height (the general chat keeps its message field in view) takes
    // the scroll area's height; any other tab takes what it needs and scrolls.
    const bool fills = content_->sizePolicy().verticalPolicy() & QSizePolicy::ExpandFlag;
    column->addWidget(content_, fills ? 1 : 0);
    if (!fills)
        column->addStretch(1);
    // The old content goes with its holder; a tab's own tasks find it gone.
    scroll_->setWidget(holder);
}

void CommunityView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Spontaneous events come from the window system, for example when the window is minimised or
    // restored. These leave the load alone; only a show or hide made by the application starts or
    // stops it.
    if (!event->spontaneous())
        startTabLoad();
}

void CommunityView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    if (!event->spontaneous())
        stopTabLoad();
}

void CommunityView::startTabLoad()
{
    // The previous load is stopped first, so tabLoad_ holds the token of one load at most. The
    // returned task is not awaited: the coroutine runs on by itself and reports through the hub's
    // state and signals.
    stopTabLoad();
    tabLoad_ = Cancellation();
    loadSection(section_, *tabLoad_);
}

void CommunityView::stopTabLoad()
{
    if (tabLoad_)
        tabLoad_->cancel();
    tabLoad_.reset();
}

void CommunityView::setError(const QString& error)
{
    error_ = error;
    status_->setMessage(error_);
    Q_EMIT errorChanged(error_);
}

void CommunityView::setDiscoverable(bool discoverable)
{
    if (discoverable == discoverable_)
        return;
    discoverable_ = discoverable;
    Q_EMIT discoverableChanged(discoverable_);
}

void CommunityView::chooseDiscoverable(bool discoverable)
{
    // The choice is counted even if the value stays the same, because a read under way may bring
    // back the opposite one.
    ++discoverableChoices_;
    setDiscoverable(discoverable);
}

void CommunityView::changeBusy(int delta)
{
    const bool before = busy();
    // Loads and BusyHolds share this counter, so overlapping work keeps the bar up until the last
    // of it ends. Going 0 to 1 or 1 to 0 emits busyChanged; going 1 to 2 does not. The lower bound
    // keeps the count from turning negative.
    busyCount_ = std::max(0, busyCount_ + delta);
    busyBar_->setVisible(busy());
    refresh_->setEnabled(!busy());
    if (busy() != before)
        Q_EMIT busyChanged(busy());
}

// The token made here is kept nowhere, so stopTabLoad() cannot reach it. The load is dropped only
// if a later one of the same tab starts or the hub goes away.
QCoro::Task<> CommunityView::load() { return loadSection(section_, Cancellation()); }

QCoro::Task<> CommunityView::loadSection(QString section, Cancellation cancellation)
{
    // The hub may be destroyed during any co_await, so self is tested before a member is used
    // again, and the account is held by its own pointer. section is a value parameter, which keeps
    // it alive in the coroutine while section_ changes.
    const QPointer<CommunityView> self(this);
    CloudAccount* account = &account_;
    // Numbers count per tab from 1. If load 4 of a tab is waiting when load 5 starts, reply 4
    // finds 5 stored, throws CancelledError and leaves the lists to load 5. Loads of other tabs
    // are not affected.
    const quint64 generation = ++generations_[section];
    // After every reply: stop without a word when the hub went away, the load was stopped or a
    // later load of the same tab was started.
    const auto stillWanted = [&] {
        if (!self || cancellation.isCancelled() || self->generations_.value(section) != generation)
            throw CancelledError();
    };
    changeBusy(+1);
    setError(QString());
    QString failure;
    try {
        // The feed and the general chat have no branch: their content loads itself, so for them
        // this ends without a request and counts as answered.
        if (section == newsTab) {
            CommunityFeed feed = co_await account->request<CommunityFeed>(CommunityPaths::feed(QStringLiteral("news")), get);
            stillWanted();
            posts_ = std::move(feed.posts);
            Q_EMIT postsChanged();
        } else if (section == friendsTab) {
            PeopleReply found = co_await account->request<PeopleReply>(CommunityPaths::people(query_), get);
            stillWanted();
            people_ = std::move(found.people);
            Q_EMIT peopleChanged();
            // Taken just before the visibility request. If it is 2 here and the user flips the
            // switch meanwhile, it is 3 when the reply comes, and the reply is ignored. The people
            // list is already in place by then and stays even if this second request fails.
            const quint64 choices = discoverableChoices_;
            const auto visibility = co_await account->request<ProfileVisibilityReply>(CommunityPaths::membership(), get);
            stillWanted();
            if (discoverableChoices_ == choices)
                setDiscoverable(visibility.discoverable);
        } else if (section == directTab) {
            ConversationsReply reply = co_await account->request<ConversationsReply>(CommunityPaths::conversations(), get);
            stillWanted();
            conversations_ = std::move(reply.conversations);
            Q_EMIT conversationsChanged();
        } else if (section == rankingTab) {
            LeaderboardReply board = co_await account->request<LeaderboardReply>(CommunityPaths::leaderboard(), get);
            stillWanted();
            leaders_ = std::move(board.leaders);
            Q_EMIT leadersChanged();
        }
    } catch (const CancelledError&) {
    } catch (const std::exception& error) {
        failure = describe(error);
    }
    if (!self)
        co_return;
    // Tested again because a failed request jumps past stillWanted(). A superseded load must
    // change neither answered_ nor the status line, which belong to the newer one.
    const bool superseded = cancellation.isCancelled() || generations_.value(section) != generation;
    if (!superseded) {
        if (failure.isEmpty())
            answered_.insert(section);
        else
            answered_.remove(section);
    }
    if (!failure.isEmpty() && !superseded)
        setError(failure);
    // Reached by superseded and failed loads too, to balance the +1 above; skipping it would leave
    // the refresh button disabled for good.
    changeBusy(-1);
}

void CommunityView::setConversation(const std::optional<QString>& id)
{
    // The same id with its sheet open, or none while there is none, changes nothing. The same id
    // without a sheet goes on and opens one.
    if (id == conversation_ && (chatSheet_ || !id))
        return;
    conversation_ = id;
    if (chatSheet_) {
        // chatSheet_ is cleared before close(), which emits finished at once. The handler in
        // openChatSheet() then sees a sheet that is no longer current and returns. Otherwise,
        // going from chat "a" to "b", closing the sheet of "a" would reset the conversation just
        // set to "b".
        QDialog* old = chatSheet_;
        chatSheet_ = nullptr;
        old->close();
        old->deleteLater();
    }
    if (conversation_)
        openChatSheet(*conversation_);
    Q_EMIT conversationChanged();
}

QWidget* CommunityView::chatContent(const QString& conversationID, QDialog& sheet)
{
    const ChatFactory factory = environment_.chat ? environment_.chat : CommunityTabs::chatSheetContent;
    return factory(*this, conversationID, sheet);
}

void CommunityView::openChatSheet(const QString& id)
{
    auto* sheet = new QDialog(this);
    sheet->setObjectName(QStringLiteral("chatSheet"));
    sheet->setWindowTitle(QStringLiteral("Личный чат"));
    sheet->setWindowModality(Qt::WindowModal);
    sheet->setMinimumSize(sheetMinimumWidth, sheetMinimumHeight);
    auto* column = new QVBoxLayout(sheet);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(chatContent(id, *sheet));
    chatSheet_ = sheet;
    // Closed by its own button or by the window: the hub forgets the conversation.
    connect(sheet, &QDialog::finished, this, [this, sheet] {
        // Passes only for a sheet closed from its own side; one replaced by setConversation() is
        // deleted there.
        if (chatSheet_ != sheet)
            return;
        chatSheet_ = nullptr;
        sheet->deleteLater();
        conversation_.reset();
        Q_EMIT conversationChanged();
    });
    sheet->open();
}

} // namespace zd::ui
