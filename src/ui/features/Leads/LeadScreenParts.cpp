/*
 * Builds the scrolling page and the read-only table that tabs reuse; both functions hand back
 * widgets owned through Qt's parent tree.
 */
#include "ui/features/Leads/LeadScreenParts.h"

#include "ui/design/TableRows.h"

#include <QHeaderView>
#include <QScrollArea>
#include <QTableView>
#include <QVBoxLayout>

namespace zd::ui::LeadScreenParts {

// `owner` must not have a layout yet, because Qt refuses to install a second one on the same
// widget.
QWidget* scrollingPage(QWidget* owner)
{
    auto* outer = new QVBoxLayout(owner);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(owner);
    // Lets the page follow the viewport's width instead of keeping its own size.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    outer->addWidget(scroll);
    auto* page = new QWidget(scroll);
    scroll->setWidget(page);
    return page;
}

QTableView* plainTable(QAbstractItemModel* model, int rowHeight, QWidget* parent)
{
    auto* table = new QTableView(parent);
    setModelWithFixedRows(*table, model, rowHeight);
    table->setSelectionMode(QAbstractItemView::NoSelection);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setShowGrid(false);
    table->setAlternatingRowColors(true);
    table->setWordWrap(false);
    return table;
}

} // namespace zd::ui::LeadScreenParts
