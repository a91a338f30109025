#pragma once

#include "services/Cancellation.h"

#include <QCoro/QCoroTask>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;

namespace zd {
class CloudAccount;
}

namespace zd::ui {

// The account page's panel that links the account to the notification bot: the server hands out
// the bot's start link, the user presses Start there, and "Проверить подключение" asks the server
// whether the link is in place. The view never talks to the messenger itself.
class TelegramConnectionView : public QWidget {
    Q_OBJECT
public:
    using OpenURL = std::function<void(const QUrl&)>;

    // The start link to open, or none: it must parse, and its scheme must be exactly "https" and
    // its host exactly the messenger's short-link host.
    static std::optional<QUrl> startLink(const QString& text);

    // `openURL` hands a link to the system; null: the desktop's default handler.
    explicit TelegramConnectionView(CloudAccount& account, OpenURL openURL = {}, QWidget* parent = nullptr);
    ~TelegramConnectionView() override;

    bool connected() const { return connected_; }
    bool busy() const { return busy_; }
    const QString& error() const { return error_; }

    QCoro::Task<> load();
    QCoro::Task<> toggle();

    QLabel* stateLabel() const { return state_; }
    QPushButton* linkButton() const { return link_; }
    QPushButton* checkButton() const { return check_; }
    QLabel* errorLabel() const { return errorLabel_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void setConnected(bool connected);
    void setBusy(bool busy);
    void setError(const QString& error);

    CloudAccount& account_;
    OpenURL openURL_;
    bool connected_ = false;
    bool busy_ = false;
    QString error_;
    bool loadedOnce_ = false;
    Cancellation appearance_;

    QLabel* state_ = nullptr;
    QPushButton* link_ = nullptr;
    QPushButton* check_ = nullptr;
    QLabel* errorLabel_ = nullptr;
};

} // namespace zd::ui
