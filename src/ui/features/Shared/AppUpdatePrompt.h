#pragma once

#include "services/Cancellation.h"
#include "services/Cloud/AppUpdateService.h"

#include <QCoro/QCoroTask>
#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QUrl>

#include <functional>
#include <optional>

class QWidget;

namespace zd {
class CloudAccount;
}

namespace zd::ui {

// Offers a newer release of the application: every time the watched view is shown it asks the
// server for the latest release and, when that is newer than the running application, shows the
// alert "Доступно обновление VELMORA CRM" with the release notes, "Скачать обновление" and
// "Позже". Nothing is remembered between showings; every failure of the check is silent.
//
// A window shows at most one update alert at a time, and the alert goes with the prompt (and so
// with the view that owns it), as does a check still waiting for the server.
class AppUpdatePrompt : public QObject {
    Q_OBJECT
public:
    // Hands a download address to the platform (the user's web browser).
    using OpenURL = std::function<void(const QUrl&)>;

    static inline const QString title = QStringLiteral("Доступно обновление VELMORA CRM");
    static inline const QString downloadTitle = QStringLiteral("Скачать обновление");
    static inline const QString laterTitle = QStringLiteral("Позже");

    // Watches `view`, which owns the prompt. `openURL` empty: the desktop's default handler.
    AppUpdatePrompt(QWidget* view, CloudAccount& account, OpenURL openURL = {});
    ~AppUpdatePrompt() override;

    // The release the alert offers; kept after the alert closes.
    const std::optional<AppRelease>& release() const { return release_; }
    bool showing() const { return showing_; }
    // The alert while it is up, else null.
    QMessageBox* alert() const { return alert_; }

    // One check, as a showing of the view runs it.
    QCoro::Task<> check();

Q_SIGNALS:
    // A check ended, with or without an alert.
    void checked();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void present(const AppRelease& release);
    QMessageBox* makeAlert(QWidget* window);
    void download();

    QPointer<QWidget> view_;
    CloudAccount& account_;
    OpenURL openURL_;
    // Cancelled when the prompt goes: ends the request a check is waiting for.
    Cancellation pending_;
    std::optional<AppRelease> release_;
    bool showing_ = false;
    QPointer<QMessageBox> alert_;
};

} // namespace zd::ui
