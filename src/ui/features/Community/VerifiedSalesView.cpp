/*
 * Sends a member's sale proof to the server, lists the proofs it returns and passes on the owner's
 * verdicts. The constructor wires the fields, model, delegate and account; after that load, submit
 * and review carry the data, and load refills the model after each successful POST. busy_ holds
 * the submit button disabled and is mirrored into the model for the review buttons. The list's
 * height is set by hand, so fitList has to follow a change of cards, reviewer or width. The view
 * can be destroyed while a request runs, so each co_await is followed by a QPointer check before
 * members are touched.
 */
#include "ui/features/Community/VerifiedSalesView.h"

#include "services/Cloud/CloudAccount.h"
#include "services/Community/CommunityPaths.h"
#include "ui/design/DesignSystem.h"
#include "ui/features/Community/CommunityKit.h"
#include "ui/features/Community/VerifiedSalesList.h"

#include <QClipboard>
#include <QDateEdit>
#include <QDateTime>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcut>
#include <QResizeEvent>
#include <QShowEvent>
#include <QTextBoundaryFinder>
#include <QVBoxLayout>

#include <cmath>

namespace zd::ui {

namespace {

constexpr int spacing = 14;
constexpr int listMaximumHeight = 640;
constexpr int evidenceMinimumLines = 2;
constexpr int evidenceMaximumLines = 5;

// Changes one role in a copy of the label's palette, so its other colours stay, and returns the
// same label so the call can sit inside addWidget.
QLabel* styled(QLabel* label, const QFont& font, const QColor& colour)
{
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
    label->setWordWrap(true);
    return label;
}

double nowInSeconds() { return static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0; }

// Floor keeps instants before 1970 from drifting later: -0.0015 s becomes -2 ms. The date handler
// takes its leftover fraction from the same floor, so that fraction is never negative.
QDateTime localTime(double seconds)
{
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(std::floor(seconds * 1000.0)));
}

} // namespace

// Steps from one grapheme boundary to the next until the finder returns -1. A letter with a
// combining accent followed by "x" is three QChars but counts as 2; empty text counts as 0.
int VerifiedSalesView::visibleLength(const QString& text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

// Truncation goes toward zero, unlike the floor in localTime: 1.9999 s gives 1999, and -0.0015 s
// gives -1 rather than -2.
qint64 VerifiedSalesView::soldAtMilliseconds(double secondsSince1970)
{
    return static_cast<qint64>(std::trunc(secondsSince1970 * 1000.0));
}

VerifiedSalesView::VerifiedSalesView(CloudAccount& account, QWidget* parent)
    : QWidget(parent)
    , account_(account)
    , date_(nowInSeconds())
{
    setObjectName(QStringLiteral("verifiedSales"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(spacing);
    column->addWidget(styled(community::outsideText(QStringLiteral("Подтверждение продаж"), this),
                             DS::font(20, QFont::Bold), DS::ink()));
    column->addWidget(styled(community::outsideText(QStringLiteral("Для рейтинга добавь подтверждение продажи. Локальная "
                                                                   "запись сама по себе не даёт места в топе."),
                                                    this),
                             DS::font(13), DS::secondaryText()));

    title_ = new QLineEdit(this);
    title_->setObjectName(QStringLiteral("saleTitle"));
    title_->setPlaceholderText(QStringLiteral("Название бита"));
    connect(title_, &QLineEdit::textChanged, this, &VerifiedSalesView::updateSubmit);
    column->addWidget(title_);

    auto* dateRow = new QHBoxLayout();
    dateRow->addWidget(community::outsideText(QStringLiteral("Дата продажи"), this));
    datePicker_ = new QDateEdit(this);
    datePicker_->setObjectName(QStringLiteral("saleDate"));
    datePicker_->setCalendarPopup(true);
    datePicker_->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
    datePicker_->setMaximumDate(QDate::currentDate());
    // Filled before dateChanged is connected, so showing the initial day leaves date_ with its
    // exact moment.
    datePicker_->setDate(localTime(date_).date());
    // A picked day keeps the time of day the date held; a day after today cannot be picked.
    connect(datePicker_, &QDateEdit::dateChanged, this, [this](const QDate& day) {
        // The picker holds whole days, so the time of day comes from date_, and sub carries the
        // part below a millisecond: 1000.0005 s splits into 1000000 ms and 0.5, and picking the
        // same day gives 1000.0005 back. Picking today while the held time is 18:00 and it is now
        // 09:00 would land in the future, hence the cap at the present moment.
        const QDateTime held = localTime(date_);
        const double sub = date_ * 1000.0 - std::floor(date_ * 1000.0);
        const double picked = (static_cast<double>(QDateTime(day, held.time()).toMSecsSinceEpoch()) + sub) / 1000.0;
        date_ = std::min(picked, nowInSeconds());
    });
    dateRow->addWidget(datePicker_);
    dateRow->addStretch(1);
    column->addLayout(dateRow);

    evidence_ = new QPlainTextEdit(this);
    evidence_->setObjectName(QStringLiteral("saleEvidence"));
    evidence_->setPlaceholderText(QStringLiteral("Ссылка на подтверждение и описание"));
    evidence_->setTabChangesFocus(true);
    // The field grows from two lines to five and then scrolls: an empty document has one line and
    // still gets two, nine lines get five. The document margin and the frame count twice, for top
    // and bottom. The textChanged handler captures this lambda by value because it outlives the
    // constructor.
    const auto fitEvidence = [this] {
        const int lines = std::clamp(evidence_->document()->lineCount(), evidenceMinimumLines, evidenceMaximumLines);
        const int margins = static_cast<int>(evidence_->document()->documentMargin() * 2) + evidence_->frameWidth() * 2;
        evidence_->setFixedHeight(lines * evidence_->fontMetrics().lineSpacing() + margins);
    };
    connect(evidence_, &QPlainTextEdit::textChanged, this, [this, fitEvidence] {
        fitEvidence();
        updateSubmit();
    });
    // No textChanged has fired yet, so the first height is set by hand.
    fitEvidence();
    column->addWidget(evidence_);

    submit_ = new QPushButton(QStringLiteral("Отправить продажу на проверку"), this);
    submit_->setObjectName(QStringLiteral("submitSale"));
    connect(submit_, &QPushButton::clicked, this, [this] { submit(); });
    column->addWidget(submit_, 0, Qt::AlignLeft);

    status_ = new community::StatusLine(this);
    column->addWidget(status_);

    model_ = new VerifiedSalesModel(this);
    // Without a signed-in user the check short-circuits to false, so role is not read through a
    // null user.
    model_->setReviewer(account_.user() && account_.user()->role == QLatin1String("owner"));
    list_ = new QListView(this);
    list_->setObjectName(QStringLiteral("salesList"));
    list_->setModel(model_);
    delegate_ = new VerifiedSaleDelegate(list_);
    list_->setItemDelegate(delegate_);
    list_->setFrameShape(QFrame::NoFrame);
    // The cards grow with their evidence: their heights follow the list's width.
    list_->setResizeMode(QListView::Adjust);
    // A card can be tall, and scrolling by item would jump over a whole one at a time.
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    // With the view's own triggers off, a double click or F2 does not open the evidence editor.
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->setStyleSheet(QStringLiteral("QListView { background: transparent; } QListView::item:selected { background: transparent; }"));
    list_->viewport()->setAutoFillBackground(false);
    // The evidence is there to be copied: the selected proof's goes to the clipboard.
    auto* copy = new QShortcut(QKeySequence::Copy, list_, nullptr, nullptr, Qt::WidgetShortcut);
    // WidgetShortcut limits the key to the list's own focus, so copying in the title and evidence
    // fields still works as usual.
    connect(copy, &QShortcut::activated, this, &VerifiedSalesView::copyEvidence);
    connect(delegate_, &VerifiedSaleDelegate::reviewRequested, this, &VerifiedSalesView::reviewById);
    column->addWidget(list_);
    fitList();

    // A different account can gain or lose the review buttons, so the cards are measured again
    // after the role is set.
    connect(&account_, &CloudAccount::userChanged, this, [this] {
        model_->setReviewer(account_.user() && account_.user()->role == QLatin1String("owner"));
        fitList();
    });
    updateSubmit();
}

// Cancels a list request still under way. The POSTs are sent without appearance_, so this does not
// stop them; their QPointer checks cover a view that is gone.
VerifiedSalesView::~VerifiedSalesView() { appearance_.cancel(); }

const std::vector<VerifiedSaleItem>& VerifiedSalesView::sales() const { return model_->sales(); }

// The blocker keeps the dateChanged handler out, which would otherwise recompute date_ from the
// day shown and cap it at the present.
void VerifiedSalesView::setDate(double secondsSince1970)
{
    date_ = secondsSince1970;
    const QSignalBlocker quiet(datePicker_);
    datePicker_->setDate(localTime(date_).date());
}

// Spontaneous show events come from the window system, as when a minimised window is restored, and
// do not reload. Renewing the maximum date matters for a view kept past midnight, where the new
// day would otherwise stay out of reach.
void VerifiedSalesView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The range ends at the moment the form is drawn.
    datePicker_->setMaximumDate(QDate::currentDate());
    // Each time the view comes on screen: proofs change while it is away (the console's tabs).
    if (!event->spontaneous())
        load();
}

void VerifiedSalesView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    fitList();
}

// A failed load leaves the earlier cards in place and shows the error; a cancelled one says
// nothing. The model is filled before fitList because the height is computed from its rows.
QCoro::Task<> VerifiedSalesView::load()
{
    const QPointer<VerifiedSalesView> self(this);
    CloudAccount* account = &account_;
    const auto outcome = co_await community::attempt(
        account->request<VerifiedSalesReply>(CommunityPaths::sales(), QStringLiteral("GET"), std::nullopt, appearance_));
    if (!self)
        co_return;
    if (outcome.succeeded()) {
        model_->setSales(outcome.value->sales);
        fitList();
    } else if (!outcome.cancelled) {
        setError(outcome.error);
    }
}

QCoro::Task<> VerifiedSalesView::submit()
{
    const QPointer<VerifiedSalesView> self(this);
    CloudAccount* account = &account_;
    setBusy(true);
    const QByteArray body = community::jsonBody({ { "title", title_->text() },
                                                  { "evidence", evidence_->toPlainText() },
                                                  { "soldAt", soldAtMilliseconds(date_) } });
    const auto outcome
        = co_await community::attempt(account->request<OKReply>(CommunityPaths::sales(), QStringLiteral("POST"), body));
    if (!self)
        co_return;
    // The fields are cleared only on success, so a failed send keeps what was typed. Busy lasts
    // through the reload, and a cancelled or failed request still reaches setBusy(false).
    if (outcome.succeeded()) {
        title_->clear();
        evidence_->clear();
        co_await load();
        if (!self)
            co_return;
    } else if (!outcome.cancelled) {
        setError(outcome.error);
    }
    setBusy(false);
}

// item and status are taken by value because the coroutine outlives the call: the model's vector,
// where the item came from, is replaced by the load below.
QCoro::Task<> VerifiedSalesView::review(VerifiedSaleItem item, QString status)
{
    const QPointer<VerifiedSalesView> self(this);
    CloudAccount* account = &account_;
    setBusy(true);
    const QByteArray body = community::jsonBody({ { "id", item.id }, { "status", status } });
    const auto outcome = co_await community::attempt(
        account->request<OKReply>(CommunityPaths::salesReview(), QStringLiteral("POST"), body));
    if (!self)
        co_return;
    if (outcome.succeeded()) {
        co_await load();
        if (!self)
            co_return;
        // Emitted after the reload, so listeners find the fresh list, but while busy() is still
        // true. A reload that fails reports its own error and does not hold this signal back.
        Q_EMIT reviewed();
    } else if (!outcome.cancelled) {
        setError(outcome.error);
    }
    setBusy(false);
}

// An id no longer in the model is ignored. The loop ends at the first match, and the dropped task
// keeps running because QCoro starts it at once.
void VerifiedSalesView::reviewById(const QString& id, const QString& status)
{
    for (const VerifiedSaleItem& item : model_->sales()) {
        if (item.id == id) {
            review(item, status);
            return;
        }
    }
}

void VerifiedSalesView::setError(const QString& error)
{
    error_ = error;
    status_->setMessage(error_);
}

void VerifiedSalesView::setBusy(bool busy)
{
    busy_ = busy;
    model_->setBusy(busy);
    updateSubmit();
}

void VerifiedSalesView::updateSubmit()
{
    submit_->setEnabled(!busy_ && !title_->text().isEmpty()
                        && visibleLength(evidence_->toPlainText()) >= minimumEvidence);
}

void VerifiedSalesView::fitList()
{
    // The hub scrolls the whole tab; the list scrolls its own cards once they pass a screenful.
    const int width = list_->width() - 2 * list_->frameWidth();
    // Measuring stops as soon as the limit is reached, so a long list costs a few cards: heights
    // of 250 add up to 250, 500, 750, and the list gets 640. With no rows the list collapses to
    // its frame.
    int height = 0;
    for (int row = 0; row < model_->rowCount() && height < listMaximumHeight; ++row)
        height += delegate_->rowHeight(model_->index(row), width);
    list_->setFixedHeight(std::min(height, listMaximumHeight) + 2 * list_->frameWidth());
}

// With no current card the clipboard keeps its contents.
void VerifiedSalesView::copyEvidence()
{
    const QModelIndex current = list_->currentIndex();
    if (current.isValid())
        QGuiApplication::clipboard()->setText(current.data(VerifiedSalesModel::EvidenceRole).toString());
}

} // namespace zd::ui
