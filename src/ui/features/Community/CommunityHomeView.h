#pragma once

#include "services/Cancellation.h"
#include "services/Community/CommunityRecords.h"
#include "ui/features/Community/CommunityView.h"

#include <QCoro/QCoroTask>
#include <QDialog>
#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace zd {
class CloudAccount;
}

namespace zd::ui {

class ImageLoader;

// The community's card on the dashboard: the first two news posts, the month's top three and the
// way into the hub, which opens in a sheet with a new hub each time. It loads each time it comes
// on screen; leaving the screen stops a load, whose outcome then shows nothing.
class CommunityHomeView : public QWidget {
    Q_OBJECT
public:
    struct Environment {
        std::function<void(const QUrl&)> openURL;  // null: the desktop's handler
        CommunityView::Environment hub;            // for the hub the sheet shows
        ImageLoader* loader = nullptr;             // null: the shared one (the leaders' avatars)
    };

    explicit CommunityHomeView(CloudAccount& account, QWidget* parent = nullptr);
    CommunityHomeView(CloudAccount& account, QWidget* parent, Environment environment);
    ~CommunityHomeView() override;

    const std::vector<CommunityPost>& posts() const { return posts_; }
    const std::vector<Leader>& leaders() const { return leaders_; }
    const QString& error() const { return error_; }
    bool showing() const { return sheet_ != nullptr; }
    // The hub of the open sheet, or null.
    CommunityView* hub() const { return hub_; }
    QDialog* sheet() const { return sheet_; }

    QPushButton* openButton() const { return open_; }
    QLabel* statusLabel() const { return status_; }
    // The open sheet closes, and the hub with it.
    void closeSheet();

    static constexpr int postsShown = 2;
    static constexpr int leadersShown = 3;
    static constexpr int postLines = 4;
    static constexpr int sheetMinimumWidth = 900;
    static constexpr int sheetMinimumHeight = 680;

Q_SIGNALS:
    // A load ended (also a failed one), for tests and the dashboard.
    void loaded();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QCoro::Task<> load(Cancellation cancellation);
    void stopLoad();
    void openSheet();
    void showPosts();
    void showLeaders();
    void setError(const QString& error);
    QWidget* postEntry(const CommunityPost& post);
    QWidget* leaderRow(const Leader& leader, int place);

    CloudAccount& account_;
    Environment environment_;
    std::vector<CommunityPost> posts_;
    std::vector<Leader> leaders_;
    QString error_;
    quint64 generation_ = 0;
    std::optional<Cancellation> running_;

    QPushButton* open_ = nullptr;
    QVBoxLayout* newsColumn_ = nullptr;
    QVBoxLayout* leadersColumn_ = nullptr;
    QLabel* status_ = nullptr;
    QPointer<QDialog> sheet_;
    QPointer<CommunityView> hub_;
};

} // namespace zd::ui
