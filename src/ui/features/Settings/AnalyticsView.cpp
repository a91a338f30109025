/*
 * Shows the revenue of all sales on a card and a list of revenue per beat below it. A change of
 * the context or of the money locale runs reload, which groups the sales, adds up the groups for
 * the card and passes them to the model. The model turns the amounts into text once, and the
 * delegate draws each row from the model's title and amount roles. The list does not scroll by
 * itself, so reload also sets its height from the number of rows.
 */
#include "ui/features/Settings/AnalyticsView.h"

#include "models/Models.h"
#include "store/ModelContainer.h"
#include "store/ModelContext.h"
#include "ui/design/DesignSystem.h"
#include "ui/design/MetricCard.h"
#include "ui/design/TextFit.h"

#include <QGroupBox>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

namespace zd::ui {

namespace {

// Shared by the delegate's size hint and the list's height in reload. The two must agree, or the
// last rows would be cut off with no scroll bar to reach them.
constexpr int rowHeight = 34;  // a line of text with 5 points above and below

// The title on the left, the amount in bold on the right.
class BeatRevenueDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // The view uses one painter for its rows, so the pen and font set here must not carry over
        // to the next.
        painter->save();
        const QRect area = option.rect.adjusted(4, 0, -4, 0);
        QFont bold = option.font;
        bold.setBold(true);
        const QString amount = index.data(BeatRevenueModel::AmountRole).toString();
        // Measured in the bold font it is drawn with, and before the title, which gets what is
        // left less a gap of 16. In a row 300 wide the area is 292, so an amount 60 wide leaves
        // the title 216 before it is elided.
        const int amountWidth = TextFit::width(amount, bold);
        painter->setPen(option.palette.color(QPalette::Text));
        painter->setFont(option.font);
        const QString title = QFontMetrics(option.font)
                                  .elidedText(index.data(BeatRevenueModel::TitleRole).toString(), Qt::ElideRight,
                                              area.width() - amountWidth - 16);
        painter->drawText(area, Qt::AlignLeft | Qt::AlignVCenter, title);
        painter->setFont(bold);
        painter->drawText(area, Qt::AlignRight | Qt::AlignVCenter, amount);
        painter->restore();
    }
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override
    {
        return { option.rect.width(), rowHeight };
    }
};

} // namespace

// amounts_ runs parallel to rows_: the text at position i belongs to the row at i. Both are
// replaced inside one reset, so a view cannot read new rows with old amounts.
void BeatRevenueModel::setRows(std::vector<SalesAnalytics::BeatRevenue> rows, const QLocale& locale)
{
    beginResetModel();
    rows_ = std::move(rows);
    amounts_.clear();
    amounts_.reserve(static_cast<qsizetype>(rows_.size()));
    for (const auto& row : rows_)
        amounts_ << money(row.revenue, locale);
    endResetModel();
}

int BeatRevenueModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant BeatRevenueModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const auto& row = rows_[static_cast<size_t>(index.row())];
    switch (role) {
    case TitleRole: return row.title.isEmpty() ? untitled : row.title;
    // Within range because setRows writes one amount per row and the row was checked above.
    case AmountRole: return amounts_.at(index.row());
    // The whole row as one text, title and amount parted by a tab, for readers of the default
    // role; the delegate asks for the two parts separately.
    case Qt::DisplayRole: return (row.title.isEmpty() ? untitled : row.title) + u'\t' + amounts_.at(index.row());
    default: return {};
    }
}

AnalyticsView::AnalyticsView(std::shared_ptr<ModelContainer> container, QWidget* parent)
    : QScrollArea(parent)
    , container_(std::move(container))
{
    setObjectName(QStringLiteral("analyticsView"));
    setWindowTitle(QStringLiteral("Аналитика"));
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget(this);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(28, 28, 28, 28);
    column->setSpacing(18);

    auto* heading = new QLabel(QStringLiteral("Аналитика продаж"), content);
    heading->setObjectName(QStringLiteral("heading"));
    heading->setFont(DS::font(30, QFont::Bold));
    column->addWidget(heading);

    card_ = new MetricCard(QStringLiteral("Доход"), QString(), QString(), QStringLiteral("chart.line.uptrend.xyaxis"), content);
    card_->setObjectName(QStringLiteral("revenueCard"));
    column->addWidget(card_, 0, Qt::AlignLeft);

    auto* perBeat = new QGroupBox(QStringLiteral("По битам"), content);
    perBeat->setObjectName(QStringLiteral("perBeat"));
    auto* box = new QVBoxLayout(perBeat);
    model_ = new BeatRevenueModel(this);
    list_ = new QListView(perBeat);
    list_->setObjectName(QStringLiteral("beatRows"));
    list_->setModel(model_);
    list_->setItemDelegate(new BeatRevenueDelegate(list_));
    // Holds because the size hint gives the same height for each row; the view may then measure
    // one item instead of all.
    list_->setUniformItemSizes(true);
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    list_->setFocusPolicy(Qt::NoFocus);
    list_->setFrameShape(QFrame::NoFrame);
    // The page scrolls, not the list: it is as tall as its rows.
    list_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Lets the group box show through behind the rows.
    list_->viewport()->setAutoFillBackground(false);
    box->addWidget(list_);
    hint_ = new QLabel(noSalesHint, perBeat);
    hint_->setObjectName(QStringLiteral("hint"));
    hint_->setAlignment(Qt::AlignCenter);
    QPalette secondary = hint_->palette();
    secondary.setColor(QPalette::WindowText, DS::secondaryText());
    hint_->setPalette(secondary);
    box->addWidget(hint_);
    column->addWidget(perBeat);
    column->addStretch(1);
    setWidget(content);

    // Comes after the widgets are built, since reload writes to the card, the model, the list and
    // the hint.
    connect(&container_->mainContext(), &ModelContext::changed, this, &AnalyticsView::reload);
    reload();
}

void AnalyticsView::setMoneyLocale(const QLocale& locale)
{
    locale_ = locale;
    // The model and the card keep finished texts, so a repaint would still show the old notation;
    // the amounts have to be written again.
    reload();
}

void AnalyticsView::reload()
{
    const auto sales = container_->mainContext().fetch<Sale>();
    auto perBeat = SalesAnalytics::perBeat(sales);
    // Every sale is in exactly one row, so the rows add up to the revenue of all sales.
    Decimal total = 0;
    // Two rows of 120 and 80 put 200 on the card. This has to happen before the rows are moved
    // into the model.
    for (const auto& row : perBeat)
        total += row.revenue;
    card_->setValue(money(total, locale_));
    model_->setRows(std::move(perBeat), locale_);
    // Read after setRows, so it counts the new rows: three rows give 3 * 34 + 2 = 104.
    list_->setFixedHeight(model_->rowCount() * rowHeight + 2);
    list_->setVisible(model_->rowCount() > 0);
    // Goes by the sales while the list goes by the rows. As each sale belongs to a row, one of the
    // two is shown and the other hidden.
    hint_->setVisible(sales.empty());
}

} // namespace zd::ui
