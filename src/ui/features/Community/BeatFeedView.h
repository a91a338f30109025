#pragma once

#include "services/Community/CommunityRecords.h"
#include "services/Community/PollLoop.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QSet>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <optional>

class QProgressBar;
class QPushButton;
class QTimer;

namespace zd {
class CloudAccount;
}

namespace zd::ui {

namespace community {
class StatusLine;
}

class BeatCard;
class BeatFeedGrid;
class BeatFeedModel;
class BeatPostComposer;
class EmptyState;
class ImageLoader;

// The hub's "Лента": the beats members published with a video link, as cards in a grid; likes,
// reports, removal of own posts (any post for "owner" and "admin"), and the composer sheet. Every
// change reloads the whole feed; nothing is changed in place. Made anew each time its tab is
// selected.
class BeatFeedView : public QWidget {
    Q_OBJECT
public:
    struct Environment {
        std::function<void(const QUrl&)> openURL;  // null: the desktop's handler
        // Scheme and host the thumbnails come from (tests give a loopback server).
        QString thumbnailOrigin;                   // empty: https and the video platform's host
        ImageLoader* loader = nullptr;             // null: the shared one
    };

    static inline const QString reportReason = QStringLiteral("Проверить публикацию бита: возможное нарушение правил");
    // How often the cards' ages are written again.
    static constexpr int timeRefreshMilliseconds = 30'000;

    explicit BeatFeedView(CloudAccount& account, QWidget* parent = nullptr);
    BeatFeedView(CloudAccount& account, QWidget* parent, Environment environment);
    ~BeatFeedView() override;

    const std::vector<BeatFeedPost>& posts() const;
    const QString& error() const { return error_; }
    bool loading() const { return loading_; }
    bool isPending(const QString& postID) const { return pending_.contains(postID); }
    bool mayRemove(const BeatFeedPost& post) const;
    // The address a post's thumbnail and "YouTube" open: only an https address with a host.
    static std::optional<QUrl> openableLink(const QString& link);
    // The thumbnail's address of a post; none without a video id.
    std::optional<QUrl> thumbnailAddress(const BeatFeedPost& post) const;

    void like(const BeatFeedPost& post);
    void remove(const BeatFeedPost& post);
    void report(const BeatFeedPost& post);
    // What "Поделиться битом" does; the feed reloads when the sheet closes, however it closes.
    void openComposer();
    BeatPostComposer* composer() const;

    BeatFeedGrid* grid() const { return grid_; }
    // The card of a post while it is built (in view), else null.
    BeatCard* card(const QString& postID) const;
    EmptyState* emptyState() const { return empty_; }
    community::StatusLine* statusLine() const { return status_; }
    QProgressBar* spinner() const { return spinner_; }
    QPushButton* shareButton() const { return share_; }
    // Writes every card's age again (what the view's timer does).
    void refreshTimes();
    // Loads the feed again (the hub's refresh button).
    void reload();

Q_SIGNALS:
    void loadFinished();
    void actionFinished();

protected:
    void showEvent(QShowEvent* event) override;

private:
    QCoro::Task<> load();
    void reloadThen(std::function<void(BeatFeedView&)> after);
    void setError(const QString& error);
    void showState();
    BeatCard* makeCard(const BeatFeedPost& post, QWidget* parent);
    void updateCard(BeatCard& card, const BeatFeedPost& post);
    void open(const QUrl& url);

    CloudAccount& account_;
    Environment environment_;
    BeatFeedModel* model_ = nullptr;
    QString error_;
    bool loading_ = true;
    bool failed_ = false;  // the latest load failed: an empty feed is not known to be empty
    QSet<QString> pending_;
    RequestOrder order_;

    community::StatusLine* status_ = nullptr;
    QWidget* spinnerBox_ = nullptr;
    QProgressBar* spinner_ = nullptr;
    EmptyState* empty_ = nullptr;
    BeatFeedGrid* grid_ = nullptr;
    QPushButton* share_ = nullptr;
    QTimer* clock_ = nullptr;
    QPointer<BeatPostComposer> composer_;
};

} // namespace zd::ui
