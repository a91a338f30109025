/*
 * Shows the community's entry page: a news card, a card of leaders, a status line and a button
 * that opens the whole community in a sheet. Each showing by the program starts a new load, which
 * fetches the news and then the leaders and fills each card as its reply arrives; hiding or
 * destroying the view cancels it. showPosts and showLeaders rebuild their columns from posts_ and
 * leaders_, with a text in place of an empty list. The sheet and the hub inside it are created on
 * opening and given up on closing.
 */
#include "ui/features/Community/CommunityHomeView.h"

#include "services/Cloud/CloudAccount.h"
#include "services/Community/CommunityPaths.h"
#include "ui/design/AvatarBadge.h"
#include "ui/design/ClampedText.h"
#include "ui/design/DesignSystem.h"
#include "ui/design/InterfaceTheme.h"
#include "ui/design/StudioCard.h"
#include "ui/design/Symbols.h"
#include "ui/features/Community/CommunityKit.h"

#include <QDesktopServices>
#include <QDialog>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

namespace zd::ui {

namespace {

QLabel* styled(QLabel* label, const QFont& font, const QColor& colour)
{
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
    return label;
}

// A card's headline: a symbol and a title.
QWidget* headline(const QString& symbol, const QString& title, QWidget* parent)
{
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    layout->addWidget(new SymbolImage(symbol, 16, row));
    layout->addWidget(styled(community::outsideText(title, row), DS::font(15, QFont::DemiBold), DS::ink()));
    layout->addStretch(1);
    return row;
}

// Replaces everything in a column after its first `keep` items.
void clearAfter(QVBoxLayout* column, int keep)
{
    // Always takes the item at index keep, since the later ones move up: with four items and keep
    // 1, index 1 is taken three times and the first item remains. The widget is deleted apart from
    // its item, which does not own it.
    while (column->count() > keep) {
        QLayoutItem* item = column->takeAt(keep);
        delete item->widget();
        delete item;
    }
}

QVBoxLayout* cardColumn(StudioCard* card)
{
    auto* content = new QWidget(card);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);
    // The column is returned after its content widget is in the card, so callers can go on adding
    // to it; the parentWidget() of the column is that content widget.
    card->setContent(content);
    return column;
}

} // namespace

CommunityHomeView::CommunityHomeView(CloudAccount& account, QWidget* parent)
    : CommunityHomeView(account, parent, Environment {})
{
}

CommunityHomeView::CommunityHomeView(CloudAccount& account, QWidget* parent, Environment environment)
    : QWidget(parent)
    , account_(account)
    , environment_(std::move(environment))
{
    setObjectName(QStringLiteral("communityHomeView"));
    // An environment without its own openURL gets the system's handler, so the link buttons can
    // call it without a check.
    if (!environment_.openURL)
        environment_.openURL = [](const QUrl& url) { QDesktopServices::openUrl(url); };

    auto* header = new QHBoxLayout();
    header->addWidget(styled(community::outsideText(QStringLiteral("Вместе — громче"), this), DS::font(22, QFont::Bold),
                             DS::ink()));
    header->addStretch(1);
    open_ = new QPushButton(QStringLiteral("В сообщество"), this);
    open_->setObjectName(QStringLiteral("openCommunity"));
    connect(open_, &QPushButton::clicked, this, &CommunityHomeView::openSheet);
    header->addWidget(open_);

    auto* news = new StudioCard(nullptr, this);
    news->setObjectName(QStringLiteral("newsCard"));
    newsColumn_ = cardColumn(news);
    // The headline has to be the first item of its column: showPosts and showLeaders clear with
    // keep 1, which spares index 0 alone.
    newsColumn_->addWidget(headline(QStringLiteral("megaphone"), QStringLiteral("От разработчика"), news));
    auto* top = new StudioCard(nullptr, this);
    top->setObjectName(QStringLiteral("leadersCard"));
    leadersColumn_ = cardColumn(top);
    leadersColumn_->addWidget(headline(QStringLiteral("trophy"), QStringLiteral("Топ этого месяца"), top));
    auto* cards = new QHBoxLayout();
    cards->setSpacing(16);
    cards->addWidget(news, 1, Qt::AlignTop);
    cards->addWidget(top, 1, Qt::AlignTop);

    status_ = styled(community::outsideText(QString(), this), DS::captionFont(), DS::secondaryText());
    status_->setObjectName(QStringLiteral("communityStatus"));
    status_->setWordWrap(true);
    // A hidden widget takes no room in the layout, so the line adds no gap until setError has
    // something to show.
    status_->setVisible(false);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(18);
    column->addLayout(header);
    column->addLayout(cards);
    column->addWidget(status_);
    // Nothing is loaded yet, so these two calls put up the texts for empty lists. They need both
    // columns to exist already.
    showPosts();
    showLeaders();
}

CommunityHomeView::~CommunityHomeView() { stopLoad(); }

void CommunityHomeView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The window system's own show events, such as restoring a minimised window, do not reload the
    // page; hideEvent ignores their counterparts in the same way.
    if (event->spontaneous())
        return;
    // The former load is stopped before running_ gets a new token; otherwise the view would lose
    // its means of cancelling it.
    stopLoad();
    running_ = Cancellation();
    load(*running_);
}

void CommunityHomeView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    if (!event->spontaneous())
        stopLoad();
}

void CommunityHomeView::stopLoad()
{
    // Without a running load this does nothing. The cancel must precede the reset, which drops the
    // view's token.
    if (running_)
        running_->cancel();
    running_.reset();
}

QCoro::Task<> CommunityHomeView::load(Cancellation cancellation)
{
    const QPointer<CommunityHomeView> self(this);
    CloudAccount* account = &account_;
    // Numbers the loads: if the first takes 1 and a second then takes 2, the first finds 2 in
    // generation_ after its wait and gives up. In the check below self comes first, because
    // generation_ is read through it.
    const quint64 generation = ++generation_;
    // A stopped load, or one a later showing replaced, leaves the card as it is.
    const auto wanted = [&] { return self && !cancellation.isCancelled() && self->generation_ == generation; };
    try {
        // Both requests end with the load: a view gone or hidden leaves no reply awaited.
        CommunityFeed feed = co_await account->request<CommunityFeed>(CommunityPaths::feed(QStringLiteral("news")),
                                                                      QStringLiteral("GET"), std::nullopt, cancellation);
        // Asked after each wait and before any member is touched, since the view may have been
        // destroyed, hidden or shown anew in the meantime.
        if (!wanted())
            co_return;
        posts_ = std::move(feed.posts);
        showPosts();
        // The leaders are requested only once the news is on screen. If this request fails, the
        // new posts stay beside the old leaders; if the news fails, the leaders are not requested
        // at all.
        LeaderboardReply board = co_await account->request<LeaderboardReply>(CommunityPaths::leaderboard(),
                                                                              QStringLiteral("GET"), std::nullopt,
                                                                              cancellation);
        if (!wanted())
            co_return;
        leaders_ = std::move(board.leaders);
        showLeaders();
    } catch (const std::exception& error) {
        // A request that ends in an exception because the load was stopped gets no message:
        // wanted() is false by then. Only failures of the load still in force reach the status
        // line.
        if (!wanted())
            co_return;
        setError(QStringLiteral("Не удалось загрузить сообщество. ") + describe(error));
    }
    // Reached after a full load and after a reported failure alike; a load that was stopped or
    // replaced returns earlier and emits nothing.
    Q_EMIT loaded();
}

void CommunityHomeView::setError(const QString& error)
{
    error_ = error;
    status_->setText(error_);
    // An empty error hides the line as well as clearing it, which gives its room back to the
    // layout.
    status_->setVisible(!error_.isEmpty());
}

void CommunityHomeView::showPosts()
{
    clearAfter(newsColumn_, 1);
    if (posts_.empty()) {
        auto* empty = styled(community::outsideText(QStringLiteral("Новые материалы и объявления появятся здесь."),
                                                    newsColumn_->parentWidget()),
                             DS::font(13), DS::secondaryText());
        empty->setObjectName(QStringLiteral("newsEmpty"));
        empty->setWordWrap(true);
        newsColumn_->addWidget(empty);
        return;
    }
    // Stops at the shorter of the list and postsShown, keeping the order of the reply.
    for (std::size_t i = 0; i < posts_.size() && i < postsShown; ++i)
        newsColumn_->addWidget(postEntry(posts_[i]));
}

QWidget* CommunityHomeView::postEntry(const CommunityPost& post)
{
    auto* entry = new QWidget(newsColumn_->parentWidget());
    entry->setObjectName(QStringLiteral("newsEntry"));
    auto* column = new QVBoxLayout(entry);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(7);
    QFont caption = DS::captionFont();
    caption.setBold(true);
    auto* name = styled(community::outsideText(post.name, entry), caption, InterfaceTheme::shared().accent());
    name->setObjectName(QStringLiteral("newsAuthor"));
    column->addWidget(name);
    auto* text = new ClampedText(post.text, DS::font(13), postLines, entry);
    text->setObjectName(QStringLiteral("newsText"));
    column->addWidget(text);
    // The button is made only if httpsLink yields an address; otherwise the entry ends with its
    // text.
    if (const std::optional<QUrl> url = community::httpsLink(post.link)) {
        auto* link = new QPushButton(QStringLiteral("Открыть материал"), entry);
        link->setObjectName(QStringLiteral("newsLink"));
        link->setFlat(true);
        link->setCursor(Qt::PointingHandCursor);
        link->setStyleSheet(QStringLiteral("QPushButton { text-align: left; padding: 0; color: %1; }")
                                .arg(InterfaceTheme::shared().accent().name()));
        // The address is copied into the handler because post refers to an element of posts_,
        // which the next load replaces.
        connect(link, &QPushButton::clicked, this, [this, address = *url] { environment_.openURL(address); });
        column->addWidget(link, 0, Qt::AlignLeft);
    }
    return entry;
}

void CommunityHomeView::showLeaders()
{
    clearAfter(leadersColumn_, 1);
    if (leaders_.empty()) {
        auto* empty = styled(
            community::outsideText(
                QStringLiteral("Твоё имя может стать первым. Рейтинг строится по подтверждённым продажам."),
                leadersColumn_->parentWidget()),
            DS::font(13), DS::secondaryText());
        empty->setObjectName(QStringLiteral("leadersEmpty"));
        empty->setWordWrap(true);
        leadersColumn_->addWidget(empty);
        return;
    }
    // The place is the index plus one, so the first leader gets 1. Nothing is sorted or compared
    // here: the order is that of the reply, and equal sales still get different places.
    for (std::size_t i = 0; i < leaders_.size() && i < leadersShown; ++i)
        leadersColumn_->addWidget(leaderRow(leaders_[i], static_cast<int>(i) + 1));
}

QWidget* CommunityHomeView::leaderRow(const Leader& leader, int place)
{
    auto* row = new QWidget(leadersColumn_->parentWidget());
    row->setObjectName(QStringLiteral("leaderRow"));
    row->setProperty("leaderID", leader.id);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    auto* position = styled(community::outsideText(QString::number(place), row), DS::font(15, QFont::Bold),
                            InterfaceTheme::shared().accent());
    position->setObjectName(QStringLiteral("leaderPlace"));
    layout->addWidget(position);
    layout->addWidget(new AvatarBadge(leader.name, leader.id, account_.baseUrl(), row, environment_.loader));
    auto* name = styled(community::outsideText(leader.name, row), DS::font(13, QFont::DemiBold), DS::ink());
    name->setObjectName(QStringLiteral("leaderName"));
    layout->addWidget(name, 1);
    // Digits of one width make figures of equal length line up from row to row.
    QFont digits = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    digits.setPixelSize(13);
    auto* sales = styled(community::outsideText(QString::number(leader.sales), row), digits, DS::ink());
    sales->setObjectName(QStringLiteral("leaderSales"));
    layout->addWidget(sales);
    return row;
}

void CommunityHomeView::openSheet()
{
    // One sheet at a time: openSheet called again while it is open changes nothing.
    if (sheet_)
        return;
    auto* sheet = new QDialog(this);
    sheet->setObjectName(QStringLiteral("communitySheet"));
    sheet->setWindowTitle(QStringLiteral("Сообщество"));
    sheet->setWindowModality(Qt::WindowModal);
    sheet->setMinimumSize(sheetMinimumWidth, sheetMinimumHeight);
    auto* column = new QVBoxLayout(sheet);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* bar = new QHBoxLayout();
    bar->setContentsMargins(12, 12, 12, 12);
    bar->addStretch(1);
    auto* close = new QPushButton(QStringLiteral("Закрыть"), sheet);
    close->setObjectName(QStringLiteral("closeCommunity"));
    connect(close, &QPushButton::clicked, sheet, &QDialog::reject);
    bar->addWidget(close);
    column->addLayout(bar);
    // The hub is a child of the sheet and is destroyed with it, so hub_ must be cleared whenever
    // the sheet closes.
    hub_ = new CommunityView(account_, sheet, environment_.hub);
    column->addWidget(hub_, 1);
    sheet_ = sheet;
    // Closed by the button or by the window: the hub goes with its state.
    connect(sheet, &QDialog::finished, this, [this, sheet] {
        // Deleted later because this runs inside a signal of the sheet itself, whose code still
        // has to return.
        sheet->deleteLater();
        // The members are cleared only if they still belong to the sheet that finished. From then
        // on openSheet builds a new sheet with a new hub.
        if (sheet_ == sheet) {
            sheet_ = nullptr;
            hub_ = nullptr;
        }
    });
    // open() returns at once rather than waiting for the sheet to close, so the clean-up hangs on
    // finished instead of following this call.
    sheet->open();
}

void CommunityHomeView::closeSheet()
{
    // reject() emits finished, so closing from code runs the same clean-up as the close button;
    // without a sheet nothing happens.
    if (sheet_)
        sheet_->reject();
}

} // namespace zd::ui
