#pragma once

#include <QLayout>

#include <vector>

namespace zd::ui {

// Items side by side at their preferred widths, carried over to a new row when the width runs out
// (a toolbar that stays whole in a narrow window instead of widening it). The last item may stand
// at the trailing end of its row (a toolbar's search field).
class FlowLayout : public QLayout {
    Q_OBJECT
public:
    FlowLayout(int horizontalSpacing, int verticalSpacing, QWidget* parent = nullptr);
    ~FlowLayout() override;

    void setLastItemTrailing(bool trailing) { lastItemTrailing_ = trailing; }
    // The height also holds the rows the hidden items would need, so showing one (a button that
    // appears with a selection) never moves what lies below while the user clicks there.
    void setReservesHiddenItems(bool reserves) { reservesHiddenItems_ = reserves; }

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
    int arrange(const QRect& rect, bool apply, bool withHidden = false) const;

    int horizontalSpacing_;
    int verticalSpacing_;
    bool lastItemTrailing_ = false;
    bool reservesHiddenItems_ = false;
    std::vector<QLayoutItem*> items_;
};

} // namespace zd::ui
