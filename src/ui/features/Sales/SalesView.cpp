/*
 * Builds the ledger page and keeps it in step with the store. A change of the context or of the
 * theme runs refresh, which fetches the sales again, fills the cards, chooses between the empty
 * state and the table, and hands the list to the model. Adding and deleting touch just the context
 * and leave the redraw to refresh. Rows are turned into sales through the model's saleAt, and the
 * editor and the row menu then hold the sale, not its position.
 */
#include "ui/features/Sales/SalesView.h"

#include "models/Models.h"
#include "store/ModelContainer.h"
#include "store/ModelContext.h"
#include "ui/design/AdaptiveGridLayout.h"
#include "ui/design/DesignSystem.h"
#include "ui/design/EmptyState.h"
#include "ui/design/InterfaceTheme.h"
#include "ui/design/MetricCard.h"
#include "ui/design/StudioCard.h"
#include "ui/design/Symbols.h"
#include "ui/design/TableRows.h"
#include "ui/features/Sales/SaleEditor.h"
#include "ui/features/Sales/SaleTableModel.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableView>
#include <QVBoxLayout>

namespace zd::ui {

SalesView::Cards SalesView::cards(const std::vector<std::shared_ptr<Sale>>& sales)
{
    // Sales with a revenue of 90 in a list of three give the money text of 90, "3" and the money
    // text of 30.
    const Decimal revenue = SalesCalculator::revenue(sales);
    const qsizetype count = qsizetype(sales.size());
    // The average divides by every sale, whatever its status; an empty ledger shows "€0" as it is.
    const QString average = sales.empty() ? QStringLiteral("€0") : money(revenue / Decimal(std::max<qsizetype>(count, 1)));
    return { money(revenue), QString::number(count), average };
}

SalesView::SalesView(std::shared_ptr<ModelContainer> store, QWidget* parent)
    : SalesView(std::move(store), Environment {}, parent)
{
}

SaleEditor* SalesView::editorSheet() const
{
    return editor_;
}

// context_ is a reference obtained from store_, so store_ has to be initialised first, which the
// order of the members in the class ensures. Keeping the shared pointer holds the container for as
// long as the view uses that reference.
SalesView::SalesView(std::shared_ptr<ModelContainer> store, Environment environment, QWidget* parent)
    : QWidget(parent)
    , store_(std::move(store))
    , context_(store_->mainContext())
    , environment_(std::move(environment))
{
    setObjectName(QStringLiteral("salesView"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(18);

    auto* toolbar = new QHBoxLayout();
    auto* title = new QLabel(QStringLiteral("Продажи"), this);
    title->setFont(DS::font(28, QFont::Bold));
    toolbar->addWidget(title);
    toolbar->addStretch(1);
    add_ = new QPushButton(QStringLiteral("Добавить продажу"), this);
    add_->setObjectName(QStringLiteral("addSale"));
    add_->setIcon(Symbols::tintedIcon(QStringLiteral("plus"), DS::ink(), 14));
    connect(add_, &QPushButton::clicked, this, &SalesView::addSale);
    toolbar->addWidget(add_);
    column->addLayout(toolbar);

    auto* grid = new AdaptiveGridLayout(190, 14, 14);
    revenue_ = new MetricCard(QStringLiteral("Общий доход"), QString(), QString(), QStringLiteral("eurosign"));
    count_ = new MetricCard(QStringLiteral("Количество продаж"), QString(), QString(), QStringLiteral("cart"));
    average_ = new MetricCard(QStringLiteral("Средний чек"), QString(), QString(), QStringLiteral("chart.line.uptrend.xyaxis"));
    for (MetricCard* card : { revenue_, count_, average_ })
        grid->addWidget(new StudioCard(card, this));
    column->addLayout(grid);

    body_ = new QStackedWidget(this);
    empty_ = new EmptyState(QStringLiteral("eurosign.circle"), emptyTitle, emptyMessage, [this] { addSale(); }, body_);
    empty_->setObjectName(QStringLiteral("emptyLedger"));
    body_->addWidget(empty_);

    model_ = new SaleTableModel(environment_.locale, this);
    badges_ = new StatusBadgeDelegate(this);
    table_ = new QTableView(body_);
    table_->setObjectName(QStringLiteral("salesTable"));
    setModelWithFixedRows(*table_, model_, 34);
    table_->setItemDelegateForColumn(SaleTableModel::StatusColumn, badges_);
    // The row commands go by the clicked position, so a selection would have no use.
    table_->setSelectionMode(QAbstractItemView::NoSelection);
    // A double click opens the sale's editor and must not start editing in the cell as well.
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setShowGrid(false);
    table_->setAlternatingRowColors(true);
    table_->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    table_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(table_, &QTableView::customContextMenuRequested, this, &SalesView::showRowMenu);
    connect(table_, &QTableView::doubleClicked, this, [this](const QModelIndex& index) {
        if (const auto sale = model_->saleAt(index.row()))
            openSale(sale);
    });
    body_->addWidget(table_);
    column->addWidget(body_, 1);

    // Connected once all widgets exist, because refresh uses the cards, the stack, the badges and
    // the model without null checks. The direct call below does the first filling.
    connect(&context_, &ModelContext::changed, this, &SalesView::refresh);
    connect(&InterfaceTheme::shared(), &InterfaceTheme::nameChanged, this, &SalesView::refresh);
    refresh();
}

SalesView::~SalesView() = default;

void SalesView::refresh()
{
    // The false asks for descending dates. The order is settled here; the model shows the rows as
    // they come.
    std::vector<std::shared_ptr<Sale>> sales = context_.fetch<Sale>({ {}, { { Sale::f_date, false } }, {} });
    const Cards values = cards(sales);
    revenue_->setValue(values.revenue);
    count_->setValue(values.count);
    average_->setValue(values.average);
    // Has to stand before the move in the last line, after which the list may no longer be asked
    // whether it is empty.
    body_->setCurrentWidget(sales.empty() ? static_cast<QWidget*>(empty_) : table_);
    // The delegate merely stores the colour and asks for no repaint; the model reset that follows
    // makes the table draw its badges with it.
    badges_->setColor(InterfaceTheme::color(InterfaceTheme::shared().name()));
    model_->setSales(std::move(sales));
}

void SalesView::addSale()
{
    // Empty texts and zero amounts are to be filled in by the user. The record enters the context
    // before the editor opens, so the editor works on a sale the ledger already has.
    auto sale = Sale::create(QString(), QString(), QStringLiteral("WAV"), Decimal(0), Decimal(0), Decimal(0));
    context_.insert(sale);
    openSale(sale);
}

void SalesView::deleteSales(const std::vector<std::shared_ptr<Sale>>& sales)
{
    for (const auto& sale : sales) {
        // A sale can be deleted by other means while a row menu still holds it; such a sale is
        // skipped.
        if (!sale->isDeleted())
            context_.remove(sale);
    }
}

SaleEditor* SalesView::openSale(const std::shared_ptr<Sale>& sale)
{
    // One editor at a time: an open one is closed first, even if it shows the same sale. Closing
    // also deletes it, and the QPointer then turns null by itself, so editor_ does not dangle
    // after the user closes the window.
    if (editor_)
        editor_->close();
    editor_ = new SaleEditor(sale, environment_.locale, this);
    editor_->setAttribute(Qt::WA_DeleteOnClose);
    editor_->show();
    return editor_;
}

QMenu* SalesView::rowMenu(const QPoint& position)
{
    // Below the last row indexAt gives an invalid index with row -1, for which saleAt returns
    // null.
    const auto sale = model_->saleAt(table_->indexAt(position).row());
    if (!sale)
        return nullptr;
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QAction* remove = menu->addAction(QStringLiteral("Удалить"));
    remove->setObjectName(QStringLiteral("delete"));
    // Captures the sale and not its row: a refresh while the menu is open may put another sale at
    // that position.
    connect(remove, &QAction::triggered, this, [this, sale] { deleteSales({ sale }); });
    return menu;
}

void SalesView::showRowMenu(const QPoint& position)
{
    // The position is in the coordinates of the table's viewport, not of the table with its
    // header, so it is mapped from the viewport. popup returns at once, and the menu deletes
    // itself when closed.
    if (QMenu* menu = rowMenu(position))
        menu->popup(table_->viewport()->mapToGlobal(position));
}

} // namespace zd::ui
