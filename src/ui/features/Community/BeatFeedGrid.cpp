/*
 * Lays beat cards out in columns and builds widgets just for the posts near the visible area. The
 * geometry needs no widgets: it comes from the width and each post's computed height, kept in
 * rows_ for one width at a time. Model signals go through modelChanged(), which drops or updates
 * cards, clears rows_ and asks for a new layout; scrolling, resizing and showing lead to
 * placeCards(). Cards are held by post id, not by row, so a card can outlive a change of order.
 */
#include "ui/features/Community/BeatFeedGrid.h"

#include "ui/features/Community/BeatCard.h"
#include "ui/features/Community/BeatFeedModel.h"

#include <QAbstractScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QShowEvent>

#include <vector>

namespace zd::ui {

BeatFeedGrid::BeatFeedGrid(BeatFeedModel& model, MakeCard make, UpdateCard update, QWidget* parent)
    : QWidget(parent)
    , model_(model)
    , make_(std::move(make))
    , update_(std::move(update))
{
    setObjectName(QStringLiteral("beatGrid"));
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    connect(&model_, &QAbstractItemModel::modelReset, this, &BeatFeedGrid::modelChanged);
    connect(&model_, &QAbstractItemModel::dataChanged, this, &BeatFeedGrid::modelChanged);
    connect(&model_, &QAbstractItemModel::rowsInserted, this, &BeatFeedGrid::modelChanged);
    connect(&model_, &QAbstractItemModel::rowsRemoved, this, &BeatFeedGrid::modelChanged);
}

// n columns need n * 300 + (n - 1) * 20, so one extra gap on the width makes the division come out
// right: 940 gives 960 / 320 = 3, 939 gives 2. A width below one column still gives 1, since
// callers divide by this count.
int BeatFeedGrid::columnsFor(int width) const
{
    return std::max(1, (width + spacing) / (minimumColumnWidth + spacing));
}

int BeatFeedGrid::columnWidthFor(int width) const
{
    const int columns = columnsFor(width);
    // 700 wide gives two columns of (700 - 20) / 2 = 340. At 619 one column fits and is capped at
    // 560; cardRect() centres it.
    const int fitted = (width - (columns - 1) * spacing) / columns;
    return std::max(1, std::min(maximumColumnWidth, fitted));
}

// The -1 of a fresh Rows matches no real width and so forces a build. The reference points into
// rows_: a call with another width overwrites what it shows.
const BeatFeedGrid::Rows& BeatFeedGrid::rowsFor(int width) const
{
    if (rows_.width == width)
        return rows_;
    rows_ = Rows {};
    rows_.width = width;
    const int columns = columnsFor(width);
    const int columnWidth = columnWidthFor(width);
    const int count = model_.rowCount();
    int top = 0;
    for (int first = 0; first < count; first += columns) {
        int height = 0;
        for (int row = first; row < std::min(count, first + columns); ++row)
            height = std::max(height, BeatCard::heightFor(model_.at(row), columnWidth));
        rows_.tops.push_back(top);
        rows_.heights.push_back(height);
        top += height + spacing;
    }
    // The loop adds a gap after the last row too: heights 400 and 350 leave top at 790, and the
    // total is 770.
    rows_.total = rows_.tops.empty() ? 0 : top - spacing;
    return rows_;
}

int BeatFeedGrid::heightForWidth(int width) const { return rowsFor(width).total; }

QSize BeatFeedGrid::sizeHint() const
{
    const int width = this->width() > 0 ? this->width() : 2 * minimumColumnWidth + spacing;
    return { minimumColumnWidth, heightForWidth(width) };
}

QRect BeatFeedGrid::cardRect(int row) const
{
    const Rows& rows = rowsFor(width());
    const int columns = columnsFor(width());
    const int columnWidth = columnWidthFor(width());
    const std::size_t gridRow = static_cast<std::size_t>(row / columns);
    if (gridRow >= rows.tops.size())
        return {};
    const int used = columns * columnWidth + (columns - 1) * spacing;
    // At width 700, post 3 lies in grid row 1, column 1: left is 0 + 1 * (340 + 20) = 360.
    const int left = std::max(0, (width() - used) / 2) + (row % columns) * (columnWidth + spacing);
    return { left, rows.tops[gridRow], columnWidth, rows.heights[gridRow] };
}

BeatCard* BeatFeedGrid::card(const QString& postID) const { return cards_.value(postID, nullptr); }

void BeatFeedGrid::refreshCards()
{
    for (BeatCard* built : cards_) {
        const int row = model_.rowOf(built->post().id);
        if (row >= 0)
            update_(*built, model_.at(row));
    }
}

void BeatFeedGrid::modelChanged()
{
    // Cards of posts that are gone go; the others show their post as it came.
    for (auto it = cards_.begin(); it != cards_.end();) {
        const int row = model_.rowOf(it.key());
        if (row < 0) {
            // Later: the card may be the sender of the click that led here.
            it.value()->hide();
            it.value()->deleteLater();
            it = cards_.erase(it);
            continue;
        }
        update_(*it.value(), model_.at(row));
        ++it;
    }
    // Cleared before the two calls below: both lead to rowsFor(), which at an unchanged width
    // would answer with the old posts' heights.
    rows_ = Rows {};
    updateGeometry();
    placeCards();
}

void BeatFeedGrid::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeCards();
}

void BeatFeedGrid::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    followScrolling();
    placeCards();
}

namespace {

// The scroll areas that move the grid within its own window. The walk stops at the window: a
// window's parent (the page that opened a sheet holding the feed) lies in another window, whose
// scroll areas neither move nor hide the grid.
std::vector<QAbstractScrollArea*> scrollAreasAround(const QWidget& grid)
{
    std::vector<QAbstractScrollArea*> areas;
    for (QWidget* ancestor = grid.parentWidget(); ancestor; ancestor = ancestor->parentWidget()) {
        if (auto* area = qobject_cast<QAbstractScrollArea*>(ancestor))
            areas.push_back(area);
        if (ancestor->isWindow())
            break;
    }
    return areas;
}

} // namespace

// Runs at every show, when the ancestors are in place; the unique connection keeps repeated shows
// from placing the cards several times per scroll step.
void BeatFeedGrid::followScrolling()
{
    for (QAbstractScrollArea* area : scrollAreasAround(*this)) {
        connect(area->verticalScrollBar(), &QScrollBar::valueChanged, this, &BeatFeedGrid::placeCards,
                Qt::UniqueConnection);
        connect(area->horizontalScrollBar(), &QScrollBar::valueChanged, this, &BeatFeedGrid::placeCards,
                Qt::UniqueConnection);
    }
}

QRect BeatFeedGrid::visibleArea() const
{
    QRect area = rect();
    for (QAbstractScrollArea* scroll : scrollAreasAround(*this)) {
        QWidget* viewport = scroll->viewport();
        // The viewport's corner in grid coordinates: with the grid at the top of the content and
        // 500 scrolled past, y is 500. Nested areas each cut the rectangle further.
        area &= QRect(mapFrom(viewport, QPoint(0, 0)), viewport->size());
    }
    const QWidget* top = window();
    if (top != this)
        area &= QRect(mapFrom(top, QPoint(0, 0)), top->size());
    return area;
}

// Builds and places the cards in reach, then drops those not in keep. While the grid is hidden or
// wholly out of sight keep stays empty, so all cards go.
void BeatFeedGrid::placeCards()
{
    if (width() <= 0)
        return;
    const QRect wanted = visibleArea().adjusted(0, -overscan, 0, overscan);
    QSet<QString> keep;
    if (isVisible() && !wanted.isEmpty()) {
        for (int row = 0; row < model_.rowCount(); ++row) {
            const QRect place = cardRect(row);
            if (place.bottom() < wanted.top() || place.top() > wanted.bottom())
                continue;
            const BeatFeedPost& post = model_.at(row);
            BeatCard* built = cards_.value(post.id, nullptr);
            if (!built) {
                built = make_(post, this);
                cards_.insert(post.id, built);
            }
            built->setGeometry(place);
            built->show();
            keep.insert(post.id);
        }
    }
    for (auto it = cards_.begin(); it != cards_.end();) {
        if (keep.contains(it.key())) {
            ++it;
            continue;
        }
        it.value()->hide();
        it.value()->deleteLater();
        it = cards_.erase(it);
    }
}

} // namespace zd::ui
