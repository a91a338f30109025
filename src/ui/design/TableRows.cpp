/*
 * Hides the row header and sets its resize mode and height first, so that the model arrives with
 * both settled.
 */
#include "ui/design/TableRows.h"

#include <QHeaderView>
#include <QTableView>

namespace zd::ui {

void setModelWithFixedRows(QTableView& table, QAbstractItemModel* model, int rowHeight)
{
    QHeaderView* rows = table.verticalHeader();
    rows->hide();
    rows->setSectionResizeMode(QHeaderView::Fixed);
    if (rowHeight > 0)
        rows->setDefaultSectionSize(rowHeight);
    table.setModel(model);
}

} // namespace zd::ui
