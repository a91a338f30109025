#pragma once

#include "services/Community/CommunityRecords.h"

#include <QAbstractButton>
#include <QFrame>
#include <QImage>
#include <QUrl>

#include <optional>

class QLabel;
class QPushButton;
class QToolButton;

namespace zd::ui {

class ClampedText;
class ImageLoader;

// The video's picture of a beat post with a play badge, or the "waveform" symbol while there is
// no picture (loading, failed, no video id). A link only when the post's address may be opened.
class BeatThumbnail : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int height = 195;
    static constexpr double cornerRadius = 17;

    explicit BeatThumbnail(QWidget* parent = nullptr);

    // The picture's address (none: the placeholder stays) and whether a click opens the post.
    void present(const std::optional<QUrl>& picture, bool link, ImageLoader& loader);
    bool showsPicture() const { return !picture_.isNull(); }
    // What the picture's layer shows: "waveform" until a picture is there.
    QString symbolName() const { return showsPicture() ? QString() : QStringLiteral("waveform"); }

    QSize sizeHint() const override { return { 300, height }; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::optional<QUrl> address_;
    QImage picture_;
};

// One beat of the feed: author, age, menu, thumbnail, title, description, like button and the
// "YouTube" link. Everything from the post is shown as plain text.
class BeatCard : public QFrame {
    Q_OBJECT
public:
    struct Options {
        bool mayRemove = false;
        bool pending = false;          // its like request or the reload after it runs
        std::optional<QUrl> link;      // the address to open; none: no link at all
        std::optional<QUrl> picture;   // the thumbnail's address
        QString avatarOrigin;          // the server's origin, for the author's photo
    };

    static constexpr int padding = 16;
    static constexpr int titleLines = 2;
    static constexpr int descriptionLines = 4;

    BeatCard(const BeatFeedPost& post, const Options& options, ImageLoader& loader, QWidget* parent = nullptr);

    const BeatFeedPost& post() const { return post_; }
    // The card's height for a post at a width, without making one.
    static int heightFor(const BeatFeedPost& post, int width);

    // A reload brought the post again.
    void setPost(const BeatFeedPost& post, const Options& options);
    void refreshTime();

    QPushButton* likeButton() const { return like_; }
    QToolButton* menuButton() const { return menuButton_; }
    QPushButton* youtubeLink() const { return youtube_; }
    BeatThumbnail* thumbnail() const { return thumbnail_; }
    QLabel* timeLabel() const { return time_; }
    QLabel* descriptionLabel() const { return description_; }
    // The like button's symbol: "heart.fill" when liked, else "heart".
    QString likeSymbol() const;

Q_SIGNALS:
    void likeClicked(const BeatFeedPost& post);
    void removeClicked(const BeatFeedPost& post);
    void reportClicked(const BeatFeedPost& post);
    void openClicked(const QUrl& url);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void showPost();
    void showDescription();

    BeatFeedPost post_;
    Options options_;
    ImageLoader& loader_;
    QLabel* name_ = nullptr;
    QLabel* time_ = nullptr;
    QToolButton* menuButton_ = nullptr;
    BeatThumbnail* thumbnail_ = nullptr;
    ClampedText* title_ = nullptr;
    QLabel* description_ = nullptr;
    QPushButton* like_ = nullptr;
    QPushButton* youtube_ = nullptr;
    QWidget* avatarHolder_ = nullptr;
};

} // namespace zd::ui
