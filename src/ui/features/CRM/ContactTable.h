#pragma once

#include <QSet>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QUuid>

namespace zd::ui {

class ContactListModel;

// Paints the cells that are more than text: the name with its checkbox, the status badge and the
// newest comment above its time.
class ContactTableDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit ContactTableDelegate(ContactListModel& model, QObject* parent = nullptr);

    // Where a name cell's checkbox sits.
    static QRect checkboxRect(const QRect& cell);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    void paintName(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const;
    void paintStatus(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const;
    void paintComment(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const;

    ContactListModel& model_;
};

// The table of the shown contacts: the name column always, the nine others as their flags say,
// none sortable. Its row selection and its checkboxes are both the model's one selection; a
// double click opens a contact and leaves the ticks as they were before it; the context menu
// deletes the rows it was opened on.
class ContactTable : public QTableView {
    Q_OBJECT
public:
    explicit ContactTable(ContactListModel& model, QWidget* parent = nullptr);

    // Shows and hides the optional columns from the stored flags.
    void applyColumnFlags();
    // The titles of the columns shown now, left to right.
    QStringList shownColumnTitles() const;
    // The ids the context menu acts on for a click at `position` (viewport coordinates): the
    // selected rows when the clicked row is one of them, else the clicked row alone, none on
    // empty space.
    QSet<QUuid> idsForContextClick(const QPoint& position) const;

Q_SIGNALS:
    void openRequested(const QUuid& id);
    void deleteRequested(const QSet<QUuid>& ids);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    bool onCheckbox(const QModelIndex& index, const QPoint& position) const;
    void toggleTick(const QModelIndex& index);
    void showSelectionOfModel();
    void takeSelectionFromView();
    void showContextMenu(const QPoint& position);
    // Shares the width among the shown columns, each between its least and its ideal width, until
    // the user sizes a column by hand; a window too narrow for the least widths scrolls.
    void fitColumns();

    ContactListModel& model_;
    bool syncing_ = false;
    bool fitting_ = false;
    bool sizedByHand_ = false;
    // The ticks as they were before the last press on a row: a double click's first press selects
    // its row, and opening a contact must not tick it.
    QSet<QUuid> selectionBeforePress_;
};

} // namespace zd::ui
