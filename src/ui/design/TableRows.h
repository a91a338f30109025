#pragma once

class QAbstractItemModel;
class QTableView;

namespace zd::ui {

// Gives the table rows of one height and no row header, then its model. In this order: a row
// height or mode set once the model is there is applied to the view row by row, a million times
// for a million rows. `rowHeight` 0 keeps the style's height.
void setModelWithFixedRows(QTableView& table, QAbstractItemModel* model, int rowHeight = 0);

} // namespace zd::ui
