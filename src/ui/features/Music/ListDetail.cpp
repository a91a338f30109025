/*
 * Keeps a list's current row in step with a record id, and swaps the detail pane beside it. User
 * moves go out through the picked callback, while moves made by follow are muted by a flag.
 */
#include "ui/features/Music/ListDetail.h"

#include <QAbstractItemView>
#include <QItemSelectionModel>

#include <utility>

namespace zd::ui {

ListSelection::ListSelection(QAbstractItemView& list, int idRole, RowOf rowOf, Picked picked)
    : QObject(&list)
    , list_(list)
    , rowOf_(std::move(rowOf))
{
    // The list needs its model before this object is built: setModel installs a new selection
    // model, which this connection would not hear.
    connect(list_.selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this, idRole, picked = std::move(picked)](const QModelIndex& current) {
                if (!following_ && current.isValid())
                    picked(current.data(idRole).toUuid());
            });
}

void ListSelection::follow(const std::optional<QUuid>& id)
{
    following_ = true;
    const int row = id ? rowOf_(*id) : -1;
    if (row >= 0)
        list_.selectionModel()->setCurrentIndex(list_.model()->index(row, 0), QItemSelectionModel::ClearAndSelect);
    else
        list_.selectionModel()->clear();
    following_ = false;
}

DetailColumn::DetailColumn(QWidget* placeholder, QWidget* parent)
    : QStackedWidget(parent)
    , placeholder_(placeholder)
{
    addWidget(placeholder_);
    setCurrentWidget(placeholder_);
}

void DetailColumn::setDetail(QWidget* detail)
{
    if (detail_) {
        // Removing a widget from the stack neither deletes nor reparents it, so it is hidden until
        // the deferred delete runs.
        removeWidget(detail_);
        detail_->hide();
        detail_->deleteLater();
    }
    detail_ = detail;
    if (!detail_) {
        setCurrentWidget(placeholder_);
        return;
    }
    addWidget(detail_);
    setCurrentWidget(detail_);
}

} // namespace zd::ui
