#pragma once

#include <QLayout>

#include <vector>

namespace zd::ui {

// Cards in as many equal columns as fit, each at least `minimumColumnWidth` wide (and never
// narrower than the widest card's own minimum, so a card's figure is never cut) with no upper
// limit, filled row by row; a row is as high as its tallest card. For the figure grids of the
// sales, dashboard and analytics screens.
class AdaptiveGridLayout : public QLayout {
    Q_OBJECT
public:
    AdaptiveGridLayout(int minimumColumnWidth, int columnSpacing, int rowSpacing, QWidget* parent = nullptr);
    ~AdaptiveGridLayout() override;

    // The number of columns at a width of the layout's contents.
    int columnsFor(int width) const;

    void addItem(QLayoutItem* item) override;
    int count() const override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    Qt::Orientations expandingDirections() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect& rect) override;

private:
    // Places the items inside `rect` (when `apply`) and returns the height they take.
    int arrange(const QRect& rect, bool apply) const;
    // The narrowest a column may be.
    int narrowestColumn() const;

    int minimumColumnWidth_;
    int columnSpacing_;
    int rowSpacing_;
    std::vector<QLayoutItem*> items_;
};

} // namespace zd::ui
