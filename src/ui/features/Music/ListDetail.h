#pragma once

#include <QObject>
#include <QPointer>
#include <QStackedWidget>
#include <QUuid>

#include <functional>
#include <optional>

class QAbstractItemView;

namespace zd::ui {

// The list of a list-and-detail screen (beats, projects, credits), kept on the record the screen
// has selected. The selection is held by id, since a sync may replace the records: the row with
// that id shows selected while it is listed, no row while it is not. A row the user picks is
// handed to the screen; the screen's own moves of the selection are never taken for picks.
class ListSelection : public QObject {
public:
    using RowOf = std::function<int(const QUuid&)>;
    using Picked = std::function<void(const QUuid&)>;

    // `idRole`: the model's role that gives a row's record id.
    ListSelection(QAbstractItemView& list, int idRole, RowOf rowOf, Picked picked);

    // Shows the row of `id` selected (none: clears the selection), without a pick.
    void follow(const std::optional<QUuid>& id);

private:
    QAbstractItemView& list_;
    RowOf rowOf_;
    bool following_ = false;
};

// The right pane of a list-and-detail screen: the detail of the selected record, or the
// placeholder while there is none.
class DetailColumn : public QStackedWidget {
public:
    DetailColumn(QWidget* placeholder, QWidget* parent = nullptr);

    QWidget* detail() const { return detail_; }
    // Shows `detail` in place of the detail shown (null: the placeholder). The old one is deleted
    // later: its own button may be what led here.
    void setDetail(QWidget* detail);

private:
    QWidget* placeholder_;
    QPointer<QWidget> detail_;
};

} // namespace zd::ui
