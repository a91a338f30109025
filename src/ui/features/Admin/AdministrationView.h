#pragma once

#include "services/Admin/AccountDetail.h"
#include "services/Cancellation.h"
#include "services/Cloud/CloudReplies.h"
#include "services/Cloud/CloudWorkspace.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>

class QAbstractButton;
class QLabel;
class QLineEdit;
class QListView;
class QMessageBox;
class QProgressBar;
class QPushButton;
class QStackedWidget;

namespace zd {
class CloudAccount;
}

namespace zd::ui {

class AdminUserDetail;
class AdminUserListModel;
class EmptyState;

// The administration console for owners and admins: the backend's accounts page by page with a
// search and an inactivity filter, the selected account's detail, and the owner's access changes
// after a confirmation. Every decision about roles is the server's; the console only drives its
// buttons from the signed-in role as it is now. Replies that arrive after something newer was
// asked for, or after the console is gone, are dropped.
class AdministrationView : public QWidget {
    Q_OBJECT
public:
    explicit AdministrationView(CloudAccount& account, QWidget* parent = nullptr);
    ~AdministrationView() override;

    // The title of a profile key in the registration data; the key itself for keys without one.
    static QString profileLabel(const QString& key);

    // Read by tests and by the detail.
    const std::vector<CloudUser>& users() const;
    const std::optional<QString>& selected() const { return selected_; }
    const QString& error() const { return error_; }
    bool loading() const { return pendingLoads_ > 0; }
    std::optional<qint64> nextOffset() const { return nextOffset_; }
    // The confirmation while one is asked for.
    QMessageBox* accessAlert() const;
    AdminUserDetail* detail() const { return detail_; }
    QListView* userList() const { return list_; }

    // What a tap on the row of that account does.
    void select(const QString& id);

private:
    QWidget* buildHeader();
    QWidget* buildUsersTab();
    QWidget* buildSearchBar();
    QWidget* buildCommunitySlot();

    static bool active(const QPointer<AdministrationView>& view);
    QCoro::Task<> load(bool more);
    QCoro::Task<> loadWorkspace();
    QCoro::Task<> access(AccessAction action, CloudUser user);

    void applyPage(quint64 generation, bool more, qint64 offset, std::vector<CloudUser> users,
                   std::optional<qint64> nextOffset);
    void setError(const QString& text);
    void changeLoads(int delta);
    void showDetail();
    bool signedInAsOwner() const;
    void askForAccessChange();
    void clearAccessChange();

    CloudAccount& account_;
    Cancellation cancellation_;

    std::optional<QString> selected_;
    std::shared_ptr<const WorkspaceReply> workspace_;
    QString search_;
    bool inactive_ = false;
    QString error_;
    int pendingLoads_ = 0;
    std::optional<qint64> nextOffset_;
    QString leadSearch_;
    std::optional<QString> leadSelection_;
    std::optional<CloudUser> roleChange_;
    std::optional<CloudUser> blockChange_;
    // A fresh page load starts a new generation; a reply of an older one is dropped.
    quint64 usersGeneration_ = 0;
    quint64 workspaceGeneration_ = 0;

    QLabel* errorLabel_ = nullptr;
    QStackedWidget* tabs_ = nullptr;
    QLineEdit* searchField_ = nullptr;
    QAbstractButton* inactiveToggle_ = nullptr;
    QProgressBar* progress_ = nullptr;
    AdminUserListModel* model_ = nullptr;
    QListView* list_ = nullptr;
    QPushButton* loadMore_ = nullptr;
    QStackedWidget* detailPane_ = nullptr;
    EmptyState* placeholder_ = nullptr;
    AdminUserDetail* detail_ = nullptr;
    QPointer<QMessageBox> alert_;
};

} // namespace zd::ui
