#pragma once

#include "PaintedText.h"
#include "Screenshot.h"

#include "ui/features/Root/RootView.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QListView>
#include <QAbstractScrollArea>
#include <QImage>
#include <QPixmap>
#include <QScrollBar>
#include <QTest>
#include <QWidget>

#include <algorithm>
#include <memory>
#include <vector>

namespace zd::test {

// What a screen really shows, for the tests of its visible parts (suites named "...OnScreen",
// which also run through the X11 platform on a virtual display).

// The part of `widget` the user sees through `viewport` (a scroll area's viewport or a window), in
// the viewport's coordinates: empty when the widget or one of its parents up to the viewport is
// hidden, when it has no size, or when it lies outside the viewport.
inline QRect seenRect(const QWidget& widget, const QWidget& viewport)
{
    if (!viewport.isVisible() || !widget.isVisibleTo(&viewport) || widget.size().isEmpty())
        return {};
    return QRect(widget.mapTo(&viewport, QPoint(0, 0)), widget.size()) & viewport.rect();
}

// The same for an item of a model/view list: the item's rect in its view's viewport, cut to it.
inline QRect seenRect(const QAbstractItemView& view, const QModelIndex& index)
{
    if (!view.viewport()->isVisible())
        return {};
    return view.visualRect(index) & view.viewport()->rect();
}

// Whether text (or any drawing) stands out in `area` of `surface` as it paints now: the grab of the
// area holds a colour of 3:1 contrast or more against its most common one. A blank area, or one
// the layout gave no height, gives none.
inline bool paintsIn(QWidget& surface, const QRect& area)
{
    if (area.isEmpty())
        return false;
    const QImage image = surface.grab(area).toImage();
    return strongestContrast(image, image.rect()) >= 3.0;
}

// Whether `widget` is wholly within what `area`'s viewport shows now, or can be brought there by
// its scroll bars (it lies inside the scrolled widget, whose range reaches it).
inline bool reachableIn(const QWidget& widget, const QAbstractScrollArea& area)
{
    const QWidget* viewport = area.viewport();
    if (!widget.isVisibleTo(viewport) || widget.size().isEmpty())
        return false;
    const QRect place(widget.mapTo(viewport, QPoint(0, 0)), widget.size());
    const auto reaches = [](int start, int length, int extent, const QScrollBar* bar, Qt::ScrollBarPolicy policy) {
        // A scroll bar moves the content by at most its range either way; one never shown, not at all.
        const bool moves = policy != Qt::ScrollBarAlwaysOff;
        const int before = moves ? bar->value() - bar->minimum() : 0;
        const int after = moves ? bar->maximum() - bar->value() : 0;
        return start >= -before && start + length <= extent + after;
    };
    return reaches(place.left(), place.width(), viewport->width(), area.horizontalScrollBar(),
                   area.horizontalScrollBarPolicy())
        && reaches(place.top(), place.height(), viewport->height(), area.verticalScrollBar(),
                   area.verticalScrollBarPolicy());
}

// Whether the card of `row` in a card grid (a list view painting its items) stands where the user
// sees it: shown, whole across and inside the grid's view down to `atLeastHigh` pixels (the whole
// card when 0), painted, with `title` among the lines its grid paints.
inline testing::AssertionResult cardSeen(QListView& grid, int row, const QString& title, int atLeastHigh = 0)
{
    if (!grid.isVisible() || row >= grid.model()->rowCount())
        return testing::AssertionFailure() << "the grid is hidden or has no row " << row;
    const QModelIndex index = grid.model()->index(row, grid.modelColumn());
    const QRect card = grid.visualRect(index);
    const QRect seen = seenRect(grid, index);
    const int high = atLeastHigh > 0 ? std::min(atLeastHigh, card.height()) : card.height();
    if (card.isEmpty() || seen.width() != card.width() || seen.height() < high)
        return testing::AssertionFailure() << "card " << row << " at " << card.x() << "," << card.y() << " "
                                           << card.width() << "x" << card.height() << ", seen "
                                           << seen.width() << "x" << seen.height() << " of a view of "
                                           << grid.viewport()->width() << "x" << grid.viewport()->height();
    if (!paintsIn(*grid.viewport(), seen))
        return testing::AssertionFailure() << "card " << row << " paints nothing that stands out";
    const QStringList lines = paintedLines(*grid.viewport());
    for (const QString& line : lines)
        if (line.contains(title))
            return testing::AssertionSuccess();
    return testing::AssertionFailure() << "\"" << title.toStdString() << "\" is not painted; painted: "
                                       << lines.join(QStringLiteral(" | ")).toStdString();
}

// The main window at its least size and at 1280 by 800, the sizes the screens are checked at.
struct WindowSize {
    QSize size;
    QString name;  // for screenshots: "smallest", "1280x800"
};

inline const std::vector<WindowSize>& mainWindowSizes()
{
    static const std::vector<WindowSize> sizes {
        { QSize(ui::RootView::minimumWindowWidth, ui::RootView::minimumWindowHeight), QStringLiteral("smallest") },
        { QSize(1280, 800), QStringLiteral("1280x800") },
    };
    return sizes;
}

// A window maximised on a full HD screen (the virtual display of the X11 runs is one).
inline WindowSize maximisedWindow() { return { QSize(1920, 1080), QStringLiteral("maximised") }; }

// The sizes a window or a sheet is checked at: its least size, 1280 by 800 and maximised.
inline std::vector<WindowSize> checkedSizes(const QSize& least)
{
    return { { least, QStringLiteral("smallest") }, { QSize(1280, 800), QStringLiteral("1280x800") }, maximisedWindow() };
}

// The main window's content for a signed-in account (its store set), showing `section`, at `size`.
inline std::unique_ptr<ui::RootView> shownMainWindow(CloudAccount& account, ui::AppSection section, const QSize& size)
{
    auto root = std::make_unique<ui::RootView>(account);
    root->setSelection(section);
    root->resize(size);
    root->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(root.get()));
    QCoreApplication::processEvents();
    return root;
}

} // namespace zd::test
