#include "ui/features/Shared/AppUpdatePrompt.h"

#include "services/Cloud/CloudAccount.h"

#include <QApplication>
#include <QDesktopServices>
#include <QEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QStyle>
#include <QWidget>

namespace zd::ui {

namespace {

const QString alertName = QStringLiteral("updateAlert");

} // namespace

AppUpdatePrompt::AppUpdatePrompt(QWidget* view, CloudAccount& account, OpenURL openURL)
    : QObject(view)
    , view_(view)
    , account_(account)
    , openURL_(openURL ? std::move(openURL) : OpenURL([](const QUrl& url) { QDesktopServices::openUrl(url); }))
{
    view->installEventFilter(this);
}

AppUpdatePrompt::~AppUpdatePrompt()
{
    // Ends a check still waiting for the server, here and now; the alert goes with the prompt, so
    // no button is left that would talk to a prompt that is gone.
    pending_.cancel();
    delete alert_;
}

bool AppUpdatePrompt::eventFilter(QObject* watched, QEvent* event)
{
    // A window coming back from the dock is not a new showing of the view.
    if (watched == view_ && event->type() == QEvent::Show && !event->spontaneous())
        check();
    return QObject::eventFilter(watched, event);
}

QCoro::Task<> AppUpdatePrompt::check()
{
    const Cancellation cancellation = pending_;
    std::optional<AppRelease> latest;
    try {
        latest = co_await account_.request<AppRelease>(QStringLiteral("/releases/latest"), QStringLiteral("GET"),
                                                       std::nullopt, cancellation);
    } catch (const std::exception&) {
        // No connection, a refusal, an incomplete reply or the prompt going away: the next
        // showing asks again.
    }
    // The prompt is being destroyed: nothing of it may be touched.
    if (cancellation.isCancelled())
        co_return;
    // A view hidden meanwhile (a window closed, a workbench replaced) offers nothing.
    const bool shown = view_ && view_->isVisible();
    if (shown && latest && AppUpdateService::isNewer(*latest, AppUpdateService::ownVersion()))
        present(*latest);
    Q_EMIT checked();
}

void AppUpdatePrompt::present(const AppRelease& release)
{
    release_ = release;
    showing_ = true;
    if (!alert_)
        alert_ = makeAlert(view_->window());
    alert_->setInformativeText(release.notes);
    // The notes come from the server: plain text, never markup, and no link in them opens anything.
    // The alert's own label would take markup and open its links in the browser.
    if (auto* notes = alert_->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"))) {
        notes->setTextFormat(Qt::PlainText);
        notes->setOpenExternalLinks(false);
    }
    alert_->open();
}

QMessageBox* AppUpdatePrompt::makeAlert(QWidget* window)
{
    // One update alert per window: one that an earlier view of this window left gives way.
    for (QMessageBox* other : window->findChildren<QMessageBox*>(alertName, Qt::FindDirectChildrenOnly))
        delete other;

    auto* alert = new QMessageBox(window);
    alert->setObjectName(alertName);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    // Not the stock information sign: the application's own icon, when it has one.
    const QIcon icon = QApplication::windowIcon();
    if (!icon.isNull()) {
        const int side = alert->style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, alert);
        alert->setIconPixmap(icon.pixmap(QSize(side, side), alert->devicePixelRatioF()));
    }
    alert->setWindowTitle(title);
    alert->setText(title);
    alert->setTextFormat(Qt::PlainText);
    QPushButton* downloadButton = alert->addButton(downloadTitle, QMessageBox::AcceptRole);
    QPushButton* laterButton = alert->addButton(laterTitle, QMessageBox::RejectRole);
    alert->setDefaultButton(downloadButton);
    alert->setEscapeButton(laterButton);
    connect(alert, &QMessageBox::buttonClicked, this, [this, downloadButton](QAbstractButton* button) {
        showing_ = false;
        if (button == downloadButton)
            download();
    });
    connect(alert, &QDialog::rejected, this, [this] { showing_ = false; });
    return alert;
}

void AppUpdatePrompt::download()
{
    if (!release_)
        return;
    if (const std::optional<QUrl> address = AppUpdateService::downloadAddress(*release_))
        openURL_(*address);
}

} // namespace zd::ui
