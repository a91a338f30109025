#pragma once

class QAbstractItemModel;
class QTableView;
class QWidget;

namespace zd::ui {

// Pieces the lead generator's tabs share.
namespace LeadScreenParts {

    // A page that scrolls vertically, filling `owner`: the tab's content goes into it.
    QWidget* scrollingPage(QWidget* owner);

    // A table of fixed row height without selection or editing: nothing is measured per row, so
    // long tables scroll as quickly as short ones.
    QTableView* plainTable(QAbstractItemModel* model, int rowHeight, QWidget* parent);

} // namespace LeadScreenParts

} // namespace zd::ui
