#pragma once

#include "services/Cloud/CloudReplies.h"
#include "services/Cloud/CloudWorkspace.h"

#include <QWidget>

#include <memory>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QTableView;
class QToolButton;
class QVBoxLayout;

namespace zd::ui {

class AdminLeadTableModel;

// The selected account in the administration console: who it is, its activity, registration
// data, leads with their comments, and tasks, with the owner's two access buttons. It keeps no
// state of its own: the lead search and selection are the console's, handed in and reported back.
// Everything written by other accounts is shown as plain text.
class AdminUserDetail : public QWidget {
    Q_OBJECT
public:
    struct State {
        QString leadSearch;
        std::optional<QString> leadSelection;
        bool canChangeAccess = false;   // the signed-in role is exactly "owner" and the shown one is not
    };

    AdminUserDetail(CloudUser user, std::shared_ptr<const WorkspaceReply> workspace, const State& state,
                    QWidget* parent = nullptr);

    const CloudUser& user() const { return user_; }
    // The access buttons follow the signed-in role as it is now.
    void setCanChangeAccess(bool can);
    void setLeadSelection(const std::optional<QString>& id);

    // A date of the wire (milliseconds since 1970) for the user's locale: the short date, with
    // the short time when asked.
    static QString dateText(double milliseconds, bool withTime);

Q_SIGNALS:
    void roleChangeRequested(const zd::CloudUser& user);
    void blockChangeRequested(const zd::CloudUser& user);
    void leadSearchChanged(const QString& text);
    void leadSelectionChanged(const std::optional<QString>& id);

private:
    QWidget* buildHeader();
    QWidget* buildActivity();
    QWidget* buildRegistration();
    QWidget* buildLeads(const State& state);
    QWidget* buildTasks();
    QWidget* profileField(const QString& title, const QString& value);
    void showSelectedRow();
    void rebuildComments();

    CloudUser user_;
    std::shared_ptr<const WorkspaceReply> workspace_;
    std::optional<QString> leadSelection_;
    QWidget* accessButtons_ = nullptr;
    QLineEdit* leadSearch_ = nullptr;
    QTableView* leadTable_ = nullptr;
    AdminLeadTableModel* leadModel_ = nullptr;
    QScrollArea* comments_ = nullptr;
};

} // namespace zd::ui
