#pragma once

#include <QHash>
#include <QWidget>

#include <functional>
#include <vector>

namespace zd {
struct BeatFeedPost;
}

namespace zd::ui {

class BeatCard;
class BeatFeedModel;

// The beat feed's cards in as many columns as fit (each 300 to 560 wide, 20 apart, centred),
// a row as high as its tallest card. Only the cards of rows within the visible part of the screen
// (and a little around it) exist; the others are made when they scroll into view and dropped when
// they leave it, so a feed of thousands of posts costs what a screenful costs.
class BeatFeedGrid : public QWidget {
    Q_OBJECT
public:
    using MakeCard = std::function<BeatCard*(const BeatFeedPost& post, QWidget* parent)>;
    using UpdateCard = std::function<void(BeatCard& card, const BeatFeedPost& post)>;

    static constexpr int minimumColumnWidth = 300;
    static constexpr int maximumColumnWidth = 560;
    static constexpr int spacing = 20;
    // How far beyond the visible part cards are kept ready.
    static constexpr int overscan = 300;

    BeatFeedGrid(BeatFeedModel& model, MakeCard make, UpdateCard update, QWidget* parent = nullptr);

    int columnsFor(int width) const;
    int columnWidthFor(int width) const;
    // Where a post's card lies in the grid now.
    QRect cardRect(int row) const;
    // The card of a post while it exists, else null.
    BeatCard* card(const QString& postID) const;
    int builtCards() const { return static_cast<int>(cards_.size()); }
    // Shows the view's state again on every card that exists (a like's pending state).
    void refreshCards();
    template <class Visit>
    void forEachCard(Visit visit) const
    {
        for (BeatCard* built : cards_)
            visit(*built);
    }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    struct Rows {
        int width = -1;
        std::vector<int> tops;     // per grid row
        std::vector<int> heights;  // per grid row
        int total = 0;
    };
    const Rows& rowsFor(int width) const;
    void modelChanged();
    void placeCards();
    QRect visibleArea() const;
    void followScrolling();

    BeatFeedModel& model_;
    MakeCard make_;
    UpdateCard update_;
    mutable Rows rows_;
    QHash<QString, BeatCard*> cards_;
};

} // namespace zd::ui
