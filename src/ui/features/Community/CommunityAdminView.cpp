/*
 * Builds the moderation page in a scroll area and fills it with one card per listed report, with
 * the sales view below. Showing the page, the refresh button and a successful hidePost all lead to
 * load, which stores the reply in reports_ and rebuilds the cards from it. busy_ is set around the
 * request and disables the cards' hide buttons meanwhile. Failures go to the status line and leave
 * the present cards in place.
 */
#include "ui/features/Community/CommunityAdminView.h"

#include "services/Cloud/CloudAccount.h"
#include "services/Community/CommunityPaths.h"
#include "ui/design/DesignSystem.h"
#include "ui/design/StudioCard.h"
#include "ui/features/Community/CommunityKit.h"
#include "ui/features/Community/VerifiedSalesView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QShowEvent>
#include <QVBoxLayout>

namespace zd::ui {

namespace {

QLabel* styled(QLabel* label, const QFont& font, const QColor& colour)
{
    label->setFont(font);
    QPalette palette = label->palette();
    // palette is a copy, so the colour takes effect only through the setPalette below.
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
    label->setWordWrap(true);
    return label;
}

} // namespace

CommunityAdminView::CommunityAdminView(CloudAccount& account, QWidget* parent)
    : QWidget(parent)
    , account_(account)
{
    setObjectName(QStringLiteral("communityAdmin"));
    // The page starts without a parent; scroll->setWidget below takes ownership of it.
    auto* page = new QWidget();
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(24, 20, 24, 24);
    column->setSpacing(14);

    auto* header = new QHBoxLayout();
    header->addWidget(styled(community::outsideText(QStringLiteral("Модерация"), page), DS::font(22, QFont::Bold), DS::ink()),
                      1);
    refresh_ = new QPushButton(QStringLiteral("Обновить"), page);
    refresh_->setObjectName(QStringLiteral("refreshReports"));
    connect(refresh_, &QPushButton::clicked, this, [this] { load(); });
    header->addWidget(refresh_);
    column->addLayout(header);

    status_ = new community::StatusLine(page);
    column->addWidget(status_);
    column->addWidget(styled(community::outsideText(QStringLiteral("Жалобы"), page), DS::font(15, QFont::DemiBold), DS::ink()));
    // The cards have a layout of their own so that showReports can empty it without touching the
    // header, the status line or the sales view.
    cards_ = new QVBoxLayout();
    cards_->setSpacing(12);
    column->addLayout(cards_);
    sales_ = new VerifiedSalesView(account_, page);
    column->addWidget(sales_);
    column->addStretch(1);

    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(page);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scroll);
}

// Every load passes this one token, so a single cancel reaches all of them, however many overlap.
// The request of hidePost does not carry it.
CommunityAdminView::~CommunityAdminView() { appearance_.cancel(); }

void CommunityAdminView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Each time the view comes on screen (the console's "Сообщество" tab shown again): reports
    // come in while it is away.
    if (!event->spontaneous())
        load();
}

QCoro::Task<> CommunityAdminView::load()
{
    const QPointer<CommunityAdminView> self(this);
    CloudAccount* account = &account_;
    setBusy(true);
    const auto outcome = co_await community::attempt(
        account->request<ReportsReply>(CommunityPaths::reports(), QStringLiteral("GET"), std::nullopt, appearance_));
    // The view may have gone during the wait, and all that follows uses its members. A cancelled
    // load of a living view shows no message but still clears busy_.
    if (!self)
        co_return;
    if (outcome.succeeded()) {
        reports_ = outcome.value->reports;
        showReports();
        // Emitted before setBusy(false), so a receiver called directly still finds busy() true and
        // the hide buttons disabled.
        Q_EMIT reportsChanged();
    } else if (!outcome.cancelled) {
        setMessage(outcome.error);
    }
    setBusy(false);
}

void CommunityAdminView::hidePost(const ModerationReport& report)
{
    community::runForView(this, account_.request<OKReply>(CommunityPaths::post(report.postID), QStringLiteral("DELETE")),
                          [](CommunityAdminView& view, community::Outcome<OKReply> outcome) {
                              // The card is not removed here: it goes when the reload brings a
                              // list in which the report is no longer listed.
                              if (outcome.succeeded())
                                  view.load();
                              else if (!outcome.cancelled)
                                  view.setMessage(outcome.error);
                          });
}

void CommunityAdminView::showReports()
{
    // takeAt only takes the item out of the layout; the widget and the item must each be deleted.
    // Taking index 0 until it yields null empties the layout.
    while (QLayoutItem* item = cards_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const ModerationReport& report : reports_) {
        // reports_ keeps the whole reply while only listed reports get a card: of three reports
        // with one unlisted, reports() returns three and the page shows two.
        if (report.isListed())
            cards_->addWidget(card(report));
    }
}

QWidget* CommunityAdminView::card(const ModerationReport& report)
{
    auto* content = new QWidget();
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    auto* name = styled(community::outsideText(report.name, content), DS::font(13, QFont::DemiBold), DS::ink());
    name->setObjectName(QStringLiteral("reportName"));
    column->addWidget(name);
    auto* text = styled(community::outsideText(report.text, content), DS::font(13), DS::ink());
    text->setObjectName(QStringLiteral("reportText"));
    column->addWidget(text);
    auto* reason = styled(community::outsideText(report.reason, content), DS::font(13), DS::secondaryText());
    reason->setObjectName(QStringLiteral("reportReason"));
    column->addWidget(reason);
    auto* hide = new QPushButton(QStringLiteral("Скрыть публикацию"), content);
    hide->setObjectName(QStringLiteral("hidePost"));
    // Cards are built while load still has busy_ true, so the button starts disabled; the
    // setBusy(false) at the end of load finds it by its object name and enables it.
    hide->setEnabled(!busy_);
    QPalette destructive = hide->palette();
    destructive.setColor(QPalette::ButtonText, QColor(255, 59, 48));
    hide->setPalette(destructive);
    // The report is captured by value because the next load replaces reports_, and with it the
    // element this reference points to.
    connect(hide, &QPushButton::clicked, this, [this, report] { hidePost(report); });
    column->addWidget(hide, 0, Qt::AlignLeft);
    auto* card = new StudioCard(content);
    card->setObjectName(QStringLiteral("reportCard"));
    card->setProperty("reportID", report.id);
    return card;
}

void CommunityAdminView::setBusy(bool busy)
{
    busy_ = busy;
    // The search is recursive, so it reaches the buttons inside the cards; a button under another
    // object name would be left out.
    for (QPushButton* hide : findChildren<QPushButton*>(QStringLiteral("hidePost")))
        hide->setEnabled(!busy_);
}

void CommunityAdminView::setMessage(const QString& message)
{
    message_ = message;
    status_->setMessage(message_);
}

} // namespace zd::ui
