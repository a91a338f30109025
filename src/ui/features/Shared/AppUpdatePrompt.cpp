#include "ui/features/Shared/AppUpdatePrompt.h"

#include "services/Cloud/CloudAccount.h"

#include <QDesktopServices>
#include <QEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QWidget>

namespace zd::ui {

AppUpdatePrompt::AppUpdatePrompt(QWidget* view, CloudAccount& account, OpenURL openURL)
    : QObject(view)
    , view_(view)
    , account_(account)
    , openURL_(openURL ? std::move(openURL) : OpenURL([](const QUrl& url) { QDesktopServices::openUrl(url); }))
{
    view->installEventFilter(this);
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
    const QPointer<AppUpdatePrompt> self(this);
    std::optional<AppRelease> latest;
    try {
        latest = co_await account_.request<AppRelease>(QStringLiteral("/releases/latest"), QStringLiteral("GET"));
    } catch (const std::exception&) {
        // No connection, a refusal or an incomplete reply: the next showing asks again.
    }
    // The view may have gone away while the server answered.
    if (!self)
        co_return;
    if (latest && AppUpdateService::isNewer(*latest, AppUpdateService::ownVersion()))
        present(*latest);
    Q_EMIT checked();
}

void AppUpdatePrompt::present(const AppRelease& release)
{
    release_ = release;
    showing_ = true;
    if (!alert_) {
        alert_ = new QMessageBox(view_ ? view_->window() : nullptr);
        alert_->setObjectName(QStringLiteral("updateAlert"));
        alert_->setAttribute(Qt::WA_DeleteOnClose);
        alert_->setIcon(QMessageBox::Information);
        alert_->setWindowTitle(title);
        alert_->setText(title);
        alert_->setTextFormat(Qt::PlainText);
        QPushButton* downloadButton = alert_->addButton(downloadTitle, QMessageBox::AcceptRole);
        QPushButton* laterButton = alert_->addButton(laterTitle, QMessageBox::RejectRole);
        alert_->setDefaultButton(downloadButton);
        alert_->setEscapeButton(laterButton);
        connect(alert_, &QMessageBox::buttonClicked, this, [this, downloadButton](QAbstractButton* button) {
            showing_ = false;
            if (button == downloadButton)
                download();
        });
        connect(alert_, &QDialog::rejected, this, [this] { showing_ = false; });
    }
    alert_->setInformativeText(release.notes);
    // The notes come from the server: plain text, never markup, and no link in them opens anything.
    // The alert's own label would take markup and open its links in the browser.
    if (auto* notes = alert_->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"))) {
        notes->setTextFormat(Qt::PlainText);
        notes->setOpenExternalLinks(false);
    }
    alert_->open();
}

void AppUpdatePrompt::download()
{
    if (!release_)
        return;
    if (const std::optional<QUrl> address = AppUpdateService::downloadAddress(*release_))
        openURL_(*address);
}

} // namespace zd::ui
