#pragma once

#include <QCoro/QCoroTask>
#include <QSet>
#include <QVector>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QUuid>

#include <algorithm>
#include <functional>
#include <memory>

namespace zd {
class Contact;
}

namespace zd::ui {

class ContactListModel;
class TableHeader;

// Paints the cells that are more than text: the name with its checkbox, the status badge and the
// newest comment above its time.
class ContactTableDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit ContactTableDelegate(ContactListModel& model, QObject* parent = nullptr);

    // Where a name cell's checkbox sits.
    static QRect checkboxRect(const QRect& cell);
    // The least width of a cell of `column` that shows `text` whole (for the comment column, its
    // first line; `font` is the table's).
    static int wholeWidth(int column, const QString& text, const QFont& font);
    // The widest second line of a comment cell: a comment's date and time.
    static int widestCommentTime();
    // The widest date the date column shows.
    static int widestDate(const QFont& font);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    void paintText(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const;
    void paintName(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const;
    void paintStatus(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const;
    void paintComment(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const;

    ContactListModel& model_;
};

// The table of the shown contacts: the name column always, the nine others as their flags say,
// none sortable. Its row selection and its checkboxes are both the model's one selection; a
// double click opens a contact and leaves the ticks as they were before it; the context menu
// deletes the rows it was opened on. The shown columns share the whole width: every title reads
// whole, then every text as far as the room allows, the comment last (see fitColumns()).
class ContactTable : public QTableView {
    Q_OBJECT
public:
    static constexpr std::size_t rowsPerTurn = 32768;

    explicit ContactTable(ContactListModel& model, QWidget* parent = nullptr);
    ~ContactTable() override;

    // How many rows a turn measures or shows as selected; for the benchmark's one-pass baseline.
    void setRowsPerTurn(std::size_t count) { rowsPerTurn_ = std::max<std::size_t>(count, 1); }

    // Shows and hides the optional columns from the stored flags.
    void applyColumnFlags();
    // The titles of the columns shown now, left to right.
    QStringList shownColumnTitles() const;
    // The ids the context menu acts on for a click at `position` (viewport coordinates): the
    // selected rows when the clicked row is one of them, else the clicked row alone, none on
    // empty space.
    QSet<QUuid> idsForContextClick(const QPoint& position) const;

Q_SIGNALS:
    void openRequested(const QUuid& id, int row);
    void deleteRequested(const QSet<QUuid>& ids);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    bool onCheckbox(const QModelIndex& index, const QPoint& position) const;
    void toggleTick(const QModelIndex& index);
    // The model's selection handed to the view as whole ranges of rows, worked out `rowsPerTurn`
    // rows a turn (a million ticked rows were each read in one turn).
    void showSelectionOfModel();
    bool showSelectionSlice();
    // Ends the showing under way at once: the user's press or key acts on the view's selection.
    void settleShownSelection();
    void takeSelectionFromView(const QItemSelection& selected, const QItemSelection& deselected);
    void showContextMenu(const QPoint& position);
    // Shares the viewport's width among the shown columns until the user sizes a column by hand:
    // each at least its least width and as wide as its title, then as wide as its texts, the
    // comment's last, and the rest of the room by their ideal widths; a window too narrow for the
    // least widths scrolls.
    void fitColumns();
    // The width each column's texts need among the shown contacts, measured anew over the next
    // turns, then the columns fitted to them.
    void measureAndFit();
    bool measureSlice();
    // Calls `slice` a posted turn at a time until it is done or `current` says its work was replaced.
    QCoro::Task<> slicesOverTurns(std::function<bool()> current, bool (ContactTable::*slice)());
    bool measuresTexts(int column) const;
    // The same for the rows of a change, which can only widen a column until the next measuring.
    void measureRows(const QModelIndex& first, const QModelIndex& last, const QList<int>& roles);
    int measuredWidth(int column, const Contact& contact) const;

    ContactListModel& model_;
    TableHeader* header_;
    QVector<int> textWidths_;
    bool textsMeasured_ = false;
    struct Measuring;
    std::unique_ptr<Measuring> measuring_;
    std::size_t rowsPerTurn_ = rowsPerTurn;
    quint64 measurings_ = 0;
    struct ShowingSelection;
    std::unique_ptr<ShowingSelection> showing_;
    quint64 showings_ = 0;
    bool syncing_ = false;
    bool fitting_ = false;
    bool sizedByHand_ = false;
    // The ticks as they were before the last press on a row: a double click's first press selects
    // its row, and opening a contact must not tick it.
    QSet<QUuid> selectionBeforePress_;
};

} // namespace zd::ui
