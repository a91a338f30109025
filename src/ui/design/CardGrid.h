#pragma once

#include <QListView>

namespace zd::ui {

// A grid of cards of one height drawn by a delegate (no widget per card): as many equal columns
// as the width holds, each cell at least `narrowest` and at most `widest` wide (0: no limit),
// filled row by row. A cell is a card and the room around it, as the card's delegate lays it out;
// delegates size their items with cellFor(), so a card always fills its cell.
//
// The columns are counted on the width the cards really get: the full width while every card
// fits in view, the width beside the scroll bar once one is needed. (A list view left to itself
// keeps room for a scroll bar that may never show, and so loses a column.)
class CardGrid : public QListView {
    Q_OBJECT
public:
    struct Metrics {
        int narrowest = 0;
        int widest = 0;
        int height = 0;
    };

    explicit CardGrid(const Metrics& metrics, QWidget* parent = nullptr);

    // The number of columns shown, and the cell of one card.
    int columns() const;
    QSize cell() const { return gridSize(); }
    // The cell of the grid an item is drawn in, for a delegate's sizeHint (the option's widget is
    // the grid); `fallback` for any other view.
    static QSize cellFor(const QStyleOptionViewItem& option, const QSize& fallback);

    void doItemsLayout() override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    int columnsAt(int width) const;
    QSize cellAt(int width) const;
    void fit();

    Metrics metrics_;
};

} // namespace zd::ui
