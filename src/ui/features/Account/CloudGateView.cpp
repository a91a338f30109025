#include "ui/features/Account/CloudGateView.h"

#include "services/Cloud/CloudAccount.h"
#include "services/Planner/ReminderService.h"
#include "ui/features/Account/SignInView.h"
#include "ui/features/Root/RootView.h"

#include <QGuiApplication>
#include <QShowEvent>
#include <QStackedLayout>

namespace zd::ui {

namespace {

CloudGateView::Environment withDefaults(CloudGateView::Environment environment)
{
    if (!environment.isApplicationActive)
        environment.isApplicationActive = [] { return QGuiApplication::applicationState() == Qt::ApplicationActive; };
    if (!environment.updateReminders)
        environment.updateReminders = []() -> QCoro::Task<> { co_await ReminderService::shared().update(); };
    return environment;
}

std::optional<QString> signedInId(const CloudAccount& account)
{
    return account.user() ? std::optional<QString>(account.user()->id) : std::nullopt;
}

// The account outlives every gate (it is the process's shared one), so the tasks hold it by
// pointer; they never touch the gate itself.
QCoro::Task<> runLaunchTask(CloudAccount* account, std::function<QCoro::Task<>()> updateReminders,
                            Cancellation cancellation)
{
    co_await account->restore();
    if (cancellation.isCancelled())
        co_return;
    co_await updateReminders();
}

QCoro::Task<> runRefreshLoop(CloudAccount* account, CloudGateView::Environment environment, Cancellation cancellation)
{
    for (;;) {
        if (cancellation.isCancelled() || !account->user())
            co_return;
        try {
            co_await sleepUnlessCancelled(environment.refreshInterval, cancellation);
        } catch (const CancelledError&) {
            co_return;
        }
        if (!environment.isApplicationActive())
            continue;
        // A refusal of the session signs out during the refresh; the tick still finishes, and the
        // loop ends at its next check.
        co_await account->refresh();
        co_await account->sync();
        co_await environment.updateReminders();
    }
}

} // namespace

CloudGateView::CloudGateView(QWidget* parent)
    : CloudGateView(CloudAccount::shared(), parent)
{
}

CloudGateView::CloudGateView(CloudAccount& account, QWidget* parent)
    : CloudGateView(account, Environment{}, parent)
{
}

CloudGateView::CloudGateView(CloudAccount& account, Environment environment, QWidget* parent)
    : QWidget(parent)
    , account_(account)
    , environment_(withDefaults(std::move(environment)))
    , stack_(new QStackedLayout(this))
{
    setObjectName(QStringLiteral("cloudGate"));
    connect(&account_, &CloudAccount::userChanged, this, [this] {
        showState();
        followUser();
    });
    connect(&account_, &CloudAccount::containerChanged, this, &CloudGateView::showState);
    connect(&account_, &CloudAccount::preparingChanged, this, &CloudGateView::showState);
    showState();
}

CloudGateView::~CloudGateView()
{
    stopTasks();
    // Screens retired but not deleted yet go with the gate: nothing of them may outlive it.
    for (const QPointer<QWidget>& screen : retired_)
        delete screen;
}

void CloudGateView::showState()
{
    ModelContainer* container = account_.container().get();
    const bool ready = account_.user().has_value() && container && !account_.preparing();
    if (root_ && (!ready || container != rootContainer_)) {
        retire(root_);
        root_ = nullptr;
        rootContainer_ = nullptr;
    }
    if (ready) {
        if (!root_) {
            // A fresh workbench for every store: its selection starts at the dashboard.
            root_ = new RootView(account_, this);
            rootContainer_ = container;
            stack_->addWidget(root_);
        }
        if (signIn_) {
            retire(signIn_);
            signIn_ = nullptr;
        }
        stack_->setCurrentWidget(root_);
        return;
    }
    if (!signIn_) {
        // The sign-in screen's typed fields belong to one showing of it.
        signIn_ = new SignInView(account_, this);
        stack_->addWidget(signIn_);
    }
    stack_->setCurrentWidget(signIn_);
}

void CloudGateView::retire(QWidget* screen)
{
    // Deleted later, not now: the screen may be the one whose button led here. Until then it is
    // no longer among the gate's children.
    stack_->removeWidget(screen);
    screen->hide();
    screen->setParent(nullptr);
    screen->deleteLater();
    std::erase_if(retired_, [](const QPointer<QWidget>& gone) { return gone.isNull(); });
    retired_.emplace_back(screen);
}

void CloudGateView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The window system's own showing (a restored minimised window) is not an appearance.
    if (event->spontaneous() || appeared_)
        return;
    appeared_ = true;
    launch_ = Cancellation();
    runLaunchTask(&account_, environment_.updateReminders, launch_);
    startRefreshLoop();
}

void CloudGateView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    if (event->spontaneous() || !appeared_)
        return;
    appeared_ = false;
    stopTasks();
}

void CloudGateView::followUser()
{
    if (!appeared_)
        return;
    if (loopStarted_ && loopUser_ == signedInId(account_))
        return;
    startRefreshLoop();
}

void CloudGateView::startRefreshLoop()
{
    loop_.cancel();
    loop_ = Cancellation();
    loopUser_ = signedInId(account_);
    loopStarted_ = true;
    runRefreshLoop(&account_, environment_, loop_);
}

void CloudGateView::stopTasks()
{
    launch_.cancel();
    loop_.cancel();
    loopStarted_ = false;
    loopUser_.reset();
}

} // namespace zd::ui
