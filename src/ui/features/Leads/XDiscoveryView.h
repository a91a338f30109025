#pragma once

#include "services/Cancellation.h"
#include "services/Community/CommunityRecords.h"

#include <QCoro/QCoroTask>
#include <QScrollArea>

#include <optional>
#include <vector>

class QLabel;
class QProgressBar;
class QPushButton;
class QVBoxLayout;

namespace zd {
class CloudAccount;
}

namespace zd::ui {

class EmptyState;

// The beat requests on X that the backend collects: loaded on every show and on "Обновить",
// each post's text with a link to the post. Nothing is stored.
class XDiscoveryView : public QScrollArea {
    Q_OBJECT
public:
    explicit XDiscoveryView(CloudAccount& account, QWidget* parent = nullptr);
    ~XDiscoveryView() override;

    // A post's link is offered only for a web page on X's own host, as written.
    static bool isPostLink(const QString& url);

    QPushButton* refreshButton() const { return refresh_; }
    QString error() const;
    bool busy() const { return busy_; }
    bool configured() const { return configured_; }
    const std::vector<XDiscoveryPost>& posts() const { return posts_; }
    EmptyState* notConnected() const { return notConnected_; }
    // The cards shown, in order.
    QList<QWidget*> cards() const;

    // Starts a load; an earlier one still under way is dropped.
    void reload();

Q_SIGNALS:
    // A load ended (with posts or an error) and the screen shows its outcome.
    void loaded();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QCoro::Task<> load(Cancellation cancellation, quint64 generation);
    void stopLoad();
    void showState();
    void showPosts();

    CloudAccount& account_;
    std::vector<XDiscoveryPost> posts_;
    bool configured_ = true;
    bool busy_ = false;
    QString error_;
    quint64 generation_ = 0;
    std::optional<Cancellation> running_;

    QPushButton* refresh_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QLabel* errorLabel_ = nullptr;
    EmptyState* notConnected_ = nullptr;
    QVBoxLayout* cards_ = nullptr;
};

} // namespace zd::ui
