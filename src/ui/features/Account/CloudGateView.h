#pragma once

#include "services/Cancellation.h"
#include "ui/features/Account/SignInView.h"
#include "ui/features/Root/RootView.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <chrono>
#include <functional>
#include <optional>
#include <vector>

class QStackedLayout;

namespace zd {
class CloudAccount;
class ModelContainer;
}

namespace zd::ui {

// The root of each window. Shows the workbench (RootView) once the account's user is known and
// its store is open and not being prepared, the sign-in screen in every other state.
//
// While it is on screen it runs two tasks: on appearing, the session restore followed by a
// reminder update; and, while a user is signed in, a loop that every 30 seconds (monotonic clock)
// refreshes the session, syncs the workspace and updates the reminders, strictly in that order,
// and skips its tick while the application is not active. The loop belongs to the signed-in
// user's id: another id cancels it and starts a fresh one. Each window's gate has its own tasks,
// all on the one account object.
class CloudGateView : public QWidget {
    Q_OBJECT
public:
    // What the gate's tasks rely on besides the account. The defaults are the application's.
    struct Environment {
        std::chrono::milliseconds refreshInterval{std::chrono::seconds(30)};
        // Read at each tick. Null: the application is active when one of its windows is.
        std::function<bool()> isApplicationActive;
        // Null: the shared reminder service's update.
        std::function<QCoro::Task<>()> updateReminders;
    };

    explicit CloudGateView(QWidget* parent = nullptr);
    explicit CloudGateView(CloudAccount& account, QWidget* parent = nullptr);
    CloudGateView(CloudAccount& account, Environment environment, QWidget* parent = nullptr);
    ~CloudGateView() override;

    CloudAccount& account() const { return account_; }
    // The workbench while it is shown, else nullptr.
    RootView* rootView() const { return root_; }
    // The sign-in screen while it is shown, else nullptr.
    SignInView* signInView() const { return signIn_; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void showState();
    void retire(QWidget* screen);
    void followUser();
    void startRefreshLoop();
    void stopTasks();

    CloudAccount& account_;
    Environment environment_;
    QStackedLayout* stack_;
    QPointer<SignInView> signIn_;
    QPointer<RootView> root_;
    std::vector<QPointer<QWidget>> retired_;
    ModelContainer* rootContainer_ = nullptr;

    bool appeared_ = false;
    Cancellation launch_;
    Cancellation loop_;
    bool loopStarted_ = false;
    std::optional<QString> loopUser_;
};

} // namespace zd::ui
