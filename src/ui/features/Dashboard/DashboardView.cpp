/*
 * Builds the dashboard page once, in the constructor, and from then on only rewrites what its
 * widgets show. A change in the store, the theme or the producer's name leads to refresh(), which
 * has tallySlice() count the contacts in slices on a zero-delay timer and then showFigures()
 * compute the rest and fill the widgets. The count under way lives in tally_, which is empty when
 * none runs, and until it ends the page keeps its last figures. The cards in metrics_ and
 * leadCards_ are matched to their figures by position alone, so the order they are built in has to
 * match the order they are filled in.
 */
#include "ui/features/Dashboard/DashboardView.h"

#include "models/Models.h"
#include "store/ModelContainer.h"
#include "store/ModelContext.h"
#include "ui/design/AdaptiveGridLayout.h"
#include "ui/design/DesignSystem.h"
#include "ui/design/ElidedLabel.h"
#include "ui/design/EmptyState.h"
#include "ui/design/InterfaceTheme.h"
#include "ui/design/MetricCard.h"
#include "ui/design/StatusBadge.h"
#include "ui/design/StudioCard.h"
#include "ui/design/Symbols.h"
#include "ui/features/Dashboard/LeadStatusCard.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QProgressBar>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace zd::ui {

namespace {

// The text is forced to plain, as Qt would otherwise guess the format and could render a contact's
// name or a sale's title that looks like markup as rich text.
QLabel* label(const QString& text, const QFont& font, QWidget* parent, const QColor& colour = DS::ink())
{
    auto* made = new QLabel(text, parent);
    made->setTextFormat(Qt::PlainText);
    made->setFont(font);
    QPalette palette = made->palette();
    palette.setColor(QPalette::WindowText, colour);
    made->setPalette(palette);
    return made;
}

// Looked up by the current theme name on each call and not kept, so that a refresh after
// nameChanged picks up the new colour.
QColor accent()
{
    return InterfaceTheme::color(InterfaceTheme::shared().name());
}

struct LeadCardLook {
    const char* symbol;
    QColor colour;  // invalid: the accent colour
};

// Deposit returns a default-constructed QColor, which isValid() reports as false; showFigures()
// then puts the accent in its place, so that card follows the theme while the others keep fixed
// colours. A status without a case of its own gets the star.
LeadCardLook lookOf(LeadStatus status)
{
    switch (status) {
    case LeadStatus::CallBack: return { "phone.fill", QColor(0, 122, 255) };
    case LeadStatus::FollowUp: return { "arrow.clockwise", QColor(255, 149, 0) };
    case LeadStatus::Deposit: return { "banknote.fill", QColor() };
    default: return { "star.fill", QColor(175, 82, 222) };
    }
}

} // namespace

DashboardView::Tally::Tally() = default;

// The context is taken from store_ and not from the parameter, which is already moved from by
// then; this relies on store_ being declared before context_. Holding store_ also keeps the
// container alive for as long as the context_ reference is used.
DashboardView::DashboardView(std::shared_ptr<ModelContainer> store, Environment environment, QWidget* parent)
    : QWidget(parent)
    , store_(std::move(store))
    , context_(store_->mainContext())
    , environment_(std::move(environment))
{
    setObjectName(QStringLiteral("dashboardView"));
    // Made without a parent because setWidget() below hands it to the scroll area, which then owns
    // it and everything inside.
    auto* content = new QWidget();
    content->setObjectName(QStringLiteral("dashboardContent"));
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(28, 28, 28, 28);
    column->setSpacing(22);
    column->addWidget(buildHeader());
    column->addWidget(buildGoal());
    column->addWidget(buildMetrics());

    // The slot is made whether or not there is a card for it, so communitySlot() has a widget to
    // return and the card keeps its place between the metrics and the lead cards.
    communitySlot_ = new QWidget(content);
    communitySlot_->setObjectName(QStringLiteral("communitySlot"));
    auto* slotLayout = new QVBoxLayout(communitySlot_);
    slotLayout->setContentsMargins(0, 0, 0, 0);
    if (QWidget* card = environment_.communityCard ? environment_.communityCard() : nullptr)
        slotLayout->addWidget(card);
    column->addWidget(communitySlot_);

    column->addWidget(buildLeadCards());
    column->addWidget(buildRecentLists());
    column->addStretch(1);

    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("dashboardScroll"));
    scroll->setWidget(content);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // The page fits the width it gets; only a window narrower than a single card scrolls across.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scroll);

    // Single shot, so one slice never queues another by itself: tallySlice() starts the timer
    // again only while contacts remain. The zero interval lets the event loop handle input and
    // painting between two slices.
    nextSlice_.setSingleShot(true);
    nextSlice_.setInterval(0);
    connect(&nextSlice_, &QTimer::timeout, this, &DashboardView::tallySlice);
    connect(&context_, &ModelContext::changed, this, &DashboardView::refresh);
    connect(&InterfaceTheme::shared(), &InterfaceTheme::nameChanged, this, &DashboardView::refresh);
    // Settings announces every key through one signal, and the producer's name is the one this
    // page reads, so other keys must not set off a new count.
    connect(&Settings::shared(), &Settings::changed, this, [this](const QString& key) {
        if (key == QLatin1String(producerNameKey.name))
            refresh();
    });
    // Has to stay last: a store that fits into one slice is counted and shown inside this call,
    // and showFigures() writes to all the widgets built above.
    refresh();
}

DashboardView::~DashboardView() = default;

// The greeting's text, the eyebrow's accent colour and the account icon are left for
// showFigures(), since they depend on settings or the theme and change while the page is open.
QWidget* DashboardView::buildHeader()
{
    auto* header = new QWidget();
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    auto* titles = new QVBoxLayout();
    titles->setSpacing(8);
    QFont tracked = DS::font(10, QFont::DemiBold);
    tracked.setLetterSpacing(QFont::AbsoluteSpacing, 3);
    eyebrow_ = label(QStringLiteral("YOUR CREATIVE SPACE"), tracked, header);
    greeting_ = label(QString(), DS::font(32, QFont::Bold), header);
    greeting_->setObjectName(QStringLiteral("greeting"));
    titles->addWidget(eyebrow_);
    titles->addWidget(greeting_);
    titles->addWidget(label(QStringLiteral("Твоя музыка. Твои люди. Твой следующий шаг."), DS::font(13), header,
                            DS::secondaryText()));
    row->addLayout(titles);
    row->addStretch(1);
    accountButton_ = new QToolButton(header);
    accountButton_->setObjectName(QStringLiteral("openAccount"));
    accountButton_->setAccessibleName(QStringLiteral("Открыть аккаунт"));
    accountButton_->setToolTip(QStringLiteral("Открыть аккаунт"));
    accountButton_->setAutoRaise(true);
    accountButton_->setIconSize(QSize(34, 34));
    accountButton_->setCursor(Qt::PointingHandCursor);
    connect(accountButton_, &QToolButton::clicked, this, &DashboardView::openAccount);
    row->addWidget(accountButton_, 0, Qt::AlignTop);
    return header;
}

QWidget* DashboardView::buildGoal()
{
    goalCard_ = new QFrame();
    // showFigures() names this object in its style sheet selector, so the two strings have to
    // change together.
    goalCard_->setObjectName(QStringLiteral("goalCard"));
    auto* row = new QHBoxLayout(goalCard_);
    row->setContentsMargins(18, 18, 18, 18);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(4);
    texts->addWidget(label(QStringLiteral("Цель на сегодня"), DS::font(14, QFont::DemiBold), goalCard_));
    progress_ = label(QString(), DS::font(13), goalCard_, DS::secondaryText());
    progress_->setObjectName(QStringLiteral("progress"));
    texts->addWidget(progress_);
    row->addLayout(texts);
    row->addStretch(1);
    progressBar_ = new QProgressBar(goalCard_);
    progressBar_->setObjectName(QStringLiteral("progressBar"));
    progressBar_->setFixedWidth(220);
    progressBar_->setFixedHeight(6);
    progressBar_->setTextVisible(false);
    row->addWidget(progressBar_, 0, Qt::AlignVCenter);
    return goalCard_;
}

QWidget* DashboardView::buildMetrics()
{
    auto* holder = new QWidget();
    auto* grid = new AdaptiveGridLayout(190, 14, 14, holder);
    // The order here is the order of values[] in showFigures(), which writes the third value to
    // the third card. A card added or moved here needs the same change there.
    const struct {
        const char* title;
        const char* note;
        const char* icon;
    } cards[] = {
        { "Доход", "Оплаченные продажи", "eurosign" }, { "Продажи", "", "cart" },
        { "Средний чек", "", "chart.line.uptrend.xyaxis" }, { "Контакты", "", "person.2" }, { "Биты", "", "waveform" },
    };
    for (const auto& card : cards) {
        auto* metric = new MetricCard(QString::fromUtf8(card.title), QString(), QString::fromUtf8(card.note),
                                      QString::fromUtf8(card.icon));
        // Kept next to the StudioCard that goes into the grid, because later updates set the value
        // on the metric itself.
        metrics_.push_back(metric);
        grid->addWidget(new StudioCard(metric, holder));
    }
    return holder;
}

QWidget* DashboardView::buildLeadCards()
{
    auto* section = new QWidget();
    auto* column = new QVBoxLayout(section);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    column->addWidget(label(QStringLiteral("Важные статусы лидов"), DS::font(20, QFont::Bold), section));
    auto* holder = new QWidget(section);
    auto* grid = new AdaptiveGridLayout(180, 12, 12, holder);
    // The cards follow priorityStatuses(), and showFigures() pairs card i with figures_.leads[i].
    // The symbol is fixed here, while the colour is given with each showing because it may be the
    // accent.
    for (const LeadStatus status : DashboardFigures::priorityStatuses()) {
        auto* card = new LeadStatusCard(rawValue(status), QString::fromLatin1(lookOf(status).symbol), holder);
        leadCards_.push_back(card);
        grid->addWidget(card);
    }
    column->addWidget(holder);
    return section;
}

QWidget* DashboardView::buildRecentLists()
{
    auto* row = new QWidget();
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);
    recentContacts_ = new QGroupBox(QStringLiteral("Последние контакты"), row);
    recentContacts_->setObjectName(QStringLiteral("recentContacts"));
    recentSales_ = new QGroupBox(QStringLiteral("Последние продажи"), row);
    recentSales_->setObjectName(QStringLiteral("recentSales"));
    for (QGroupBox* box : { recentContacts_, recentSales_ }) {
        // The layout installs itself on the box, and fillRecent() gets it back through
        // box->layout(), which would be null without this line.
        new QVBoxLayout(box);
        // Equal stretch gives both boxes the same width, and the top alignment lets the shorter
        // list keep its own height instead of growing to match the other.
        layout->addWidget(box, 1, Qt::AlignTop);
    }
    return row;
}

// The figures are shown when every contact is counted; a store of a slice's contacts or fewer is
// counted and shown at once. A count under way whose contacts kept their places counts on and then
// once more; one whose contacts were inserted or deleted meanwhile waits for the store's
// announcement of them, which starts it again, as their positions moved.
void DashboardView::refresh()
{
    // An equal revision means the positions already passed still hold, so the running count may go
    // on, but contacts it has read may have changed since, hence the second pass. Several
    // refreshes during one count set the same flag and cost one more pass, not one each.
    if (tally_ && tally_->membership == context_.membershipRevision(Contact::entityInfo())) {
        tally_->again = true;
        return;
    }
    // Cancels the turn the abandoned count had queued. The first slice of the new count runs right
    // here, without waiting for the timer.
    nextSlice_.stop();
    tally_.emplace();
    tally_->membership = context_.membershipRevision(Contact::entityInfo());
    tallySlice();
}

void DashboardView::tallySlice()
{
    // Returns without starting the timer again, so an outdated count stands still with tally_ set,
    // and counting() stays true until refresh() replaces it.
    if (!tally_ || context_.membershipRevision(Contact::entityInfo()) != tally_->membership)
        return;
    Tally& tally = *tally_;
    // With 150,000 contacts and the default slice the ends are 65,536, 131,072 and 196,608. The
    // first two lie below the number of positions and queue another turn; the third does not, so
    // the count is complete. A store of exactly 65,536 is done after one slice.
    const std::size_t end = tally.next + contactsPerTurn_;
    const std::size_t positions = context_.forEachBetween<Contact>(tally.next, end, [&tally](const std::shared_ptr<Contact>& contact) {
        tally.contacts.add(*contact);
    });
    tally.next = end;
    if (end < positions) {
        nextSlice_.start();
        return;
    }
    // The result is moved out before the reset because tally refers to the storage inside tally_.
    // The reset has to come before refresh(), which would otherwise find a count of the same
    // revision and merely set its flag instead of starting the second pass.
    const Tally counted = std::move(tally);
    tally_.reset();
    showFigures(counted.contacts);
    if (counted.again)
        refresh();
}

// The contacts arrive already counted, while sales, beats and tasks are read from the store here,
// in a single turn, so they are as new as this call and not as the start of the count.
void DashboardView::showFigures(const DashboardFigures::ContactTally& contacts)
{
    figures_ = DashboardFigures::compute(Settings::shared().get(producerNameKey), context_.fetch<Sale>(), contacts,
                                         context_.count<Beat>(), context_.fetch<ProducerTask>());
    const QColor tint = accent();

    eyebrow_->setStyleSheet(QStringLiteral("color: %1;").arg(DS::readable(tint, DS::detailBackground()).name()));
    greeting_->setText(figures_.greeting);
    accountButton_->setIcon(Symbols::tintedIcon(QStringLiteral("person.crop.circle.fill"), tint, 34));

    // The selector limits the background to the card: a QLabel is a QFrame too, so a rule without
    // the name would also paint the labels inside. HexArgb keeps the opacity, which the default
    // form of name() drops.
    goalCard_->setStyleSheet(QStringLiteral("QFrame#goalCard { background: %1; border-radius: 22px; }")
                                 .arg(DS::withOpacity(tint, 0.10).name(QColor::HexArgb)));
    progress_->setText(figures_.progressText);
    // The bar takes int while the figures are qsizetype, so both are capped at INT_MAX before the
    // cast; a plain cast could turn a huge number negative.
    progressBar_->setRange(0, int(std::min<qsizetype>(figures_.goal, INT_MAX)));
    progressBar_->setValue(int(std::min<qsizetype>(figures_.done, INT_MAX)));
    progressBar_->setStyleSheet(QStringLiteral("QProgressBar { background: %1; border: none; border-radius: 3px; }"
                                               "QProgressBar::chunk { background: %2; border-radius: 3px; }")
                                    .arg(DS::withOpacity(tint, 0.18).name(QColor::HexArgb), tint.name()));

    const QString values[] = { figures_.revenue, figures_.paidCount, figures_.average, figures_.contactCount,
                               figures_.beatCount };
    for (size_t i = 0; i < metrics_.size(); ++i)
        metrics_[i]->setValue(values[i]);

    for (size_t i = 0; i < leadCards_.size(); ++i) {
        const DashboardFigures::LeadCard& lead = figures_.leads[i];
        // Asked of the status in the figures and not of the card, which keeps only the status
        // text.
        const QColor own = lookOf(lead.status).colour;
        leadCards_[i]->showLeads(lead.count, lead.names, own.isValid() ? own : tint);
    }
    fillRecent(recentContacts_, figures_.recentContacts, QStringLiteral("Контактов пока нет"), true);
    fillRecent(recentSales_, figures_.recentSales, QStringLiteral("Продаж пока нет"), false);
}

// Rebuilds the rows from nothing on each call. With badges the detail is drawn as a StatusBadge,
// as for contacts; without, as a semibold label, as for the amounts of sales.
void DashboardView::fillRecent(QGroupBox* box, const std::vector<DashboardFigures::RecentRow>& rows, const QString& none,
                               bool badges)
{
    QLayout* column = box->layout();
    // takeAt() gives the item to the caller but leaves the widget a child of the box, so both are
    // deleted here; deleting the item alone would leave the old rows on screen beneath the new
    // ones.
    while (QLayoutItem* item = column->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    if (rows.empty()) {
        column->addWidget(label(none, DS::font(13), box, DS::secondaryText()));
        return;
    }
    for (const DashboardFigures::RecentRow& row : rows) {
        auto* line = new QWidget(box);
        line->setObjectName(QStringLiteral("recentRow"));
        auto* layout = new QHBoxLayout(line);
        layout->setContentsMargins(0, 5, 0, 5);
        // A long name or title gives way to its badge or amount, which stay whole.
        auto* title = new ElidedLabel(row.title, Qt::ElideRight, line);
        title->setFont(DS::font(13));
        layout->addWidget(title, 1);
        if (badges)
            layout->addWidget(new StatusBadge(row.detail, accent(), line));
        else
            layout->addWidget(label(row.detail, DS::font(13, QFont::DemiBold), line));
        column->addWidget(line);
    }
}

// At most one sheet is tracked at a time. It deletes itself on closing, and accountSheet_, being a
// QPointer, turns null with it, so a later click builds a new sheet with a newly requested page.
void DashboardView::openAccount()
{
    if (accountSheet_) {
        accountSheet_->raise();
        accountSheet_->activateWindow();
        return;
    }
    auto* sheet = new QDialog(this);
    sheet->setObjectName(QStringLiteral("accountSheet"));
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setWindowModality(Qt::WindowModal);
    sheet->setMinimumSize(accountSheetWidth, accountSheetHeight);
    auto* layout = new QVBoxLayout(sheet);
    layout->setContentsMargins(0, 0, 0, 0);
    // A missing function and one that returns null end in the same notice, so the sheet is never
    // opened empty.
    QWidget* page = environment_.accountPage ? environment_.accountPage() : nullptr;
    if (!page)
        page = new EmptyState(QStringLiteral("person.crop.circle"), QStringLiteral("Аккаунт"),
                              QStringLiteral("Этот раздел пока недоступен."));
    // Makes the sheet the owner of the page, which is then destroyed together with it on closing.
    page->setParent(sheet);
    layout->addWidget(page);
    accountSheet_ = sheet;
    sheet->show();
}

// A spontaneous hide comes from the window system, as when the window is minimised, and leaves the
// sheet open for the return. A hide by the program itself closes it.
void DashboardView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // The workbench leaving the window (a sign-out) takes the sheet with it at once.
    if (!event->spontaneous() && accountSheet_)
        accountSheet_->close();
}

} // namespace zd::ui
