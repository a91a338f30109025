#pragma once

#include <QHeaderView>

namespace zd::ui {

// A table's column titles, each drawn whole where its section has room and otherwise cut at the
// end with "…" and offered whole as its tool tip. What is drawn is measured as it is drawn, so a
// section as wide as wholeWidth() shows its title whole.
class TableHeader : public QHeaderView {
    Q_OBJECT
public:
    // Space between a section's edges and its title, as a table's cells keep around their text.
    static constexpr int titlePadding = 8;

    explicit TableHeader(QWidget* parent = nullptr);

    // The least section width that shows the title of `logicalIndex` whole.
    int wholeWidth(int logicalIndex) const;
    // The title of `logicalIndex` as its section shows it now.
    QString shownTitle(int logicalIndex) const;

    // A header that highlights no section keeps the selection of its own (always empty) instead of
    // its table's: Qt asks the selection at every paint after a change whether each column is
    // selected whole, a walk over every row, which at a million selected rows held the window a
    // fifth of a second.
    void setSelectionModel(QItemSelectionModel* selectionModel) override;

protected:
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;
    bool viewportEvent(QEvent* event) override;

private:
    QString title(int logicalIndex) const;
    QString titleIn(int logicalIndex, int width) const;
};

} // namespace zd::ui
