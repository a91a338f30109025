#pragma once

#include "services/Community/CommunityRecords.h"

#include <QUrl>
#include <QWidget>

#include <functional>

class QLineEdit;
class QMenu;
class QPushButton;
class QVBoxLayout;

namespace zd::ui {

class CommunityView;
class GrowingTextField;

// The hub's "Новости": the composer for "owner" and "admin", then the news the hub loaded as
// cards with their attachments and link. Works on the hub's state: the composer's text and link,
// the status line, busy, and the hub's reload after a publication or a removal.
class NewsFeedTab : public QWidget {
    Q_OBJECT
public:
    struct Environment {
        std::function<void(const QUrl&)> openURL;  // null: the desktop's handler
    };

    static inline const QString reportReason = QStringLiteral("Проверить публикацию: возможный спам или нарушение правил");

    explicit NewsFeedTab(CommunityView& hub, QWidget* parent = nullptr, Environment environment = {});

    // Whether the signed-in member posts news and removes any post ("owner", "admin" exactly).
    bool isManager() const;
    bool mayRemove(const CommunityPost& post) const;

    void publish();
    void remove(const CommunityPost& post);
    void report(const CommunityPost& post);

    // The composer card, null for an ordinary member.
    QWidget* composerCard() const { return composer_; }
    GrowingTextField* textField() const { return text_; }
    QLineEdit* linkField() const { return link_; }
    QPushButton* publishButton() const { return publish_; }
    // The card of a post, or null.
    QWidget* card(const QString& postID) const;
    QWidget* emptyState() const { return empty_; }
    // The menu of a post's card: "Удалить" where allowed, then "Пожаловаться на спам или нарушение".
    QMenu* menuFor(const QString& postID) const;

Q_SIGNALS:
    void actionFinished();

private:
    QWidget* buildComposer();
    QWidget* buildCard(const CommunityPost& post);
    void showPosts();
    void showEmptyState();
    void updatePublishButton();

    CommunityView& hub_;
    Environment environment_;
    QWidget* composer_ = nullptr;
    GrowingTextField* text_ = nullptr;
    QLineEdit* link_ = nullptr;
    QPushButton* publish_ = nullptr;
    QWidget* empty_ = nullptr;
    QVBoxLayout* cards_ = nullptr;
};

} // namespace zd::ui
