#pragma once

#include <QScrollArea>
#include <QString>

class QLabel;
class QPushButton;

namespace zd {
class CloudAccount;
}

namespace zd::ui {

class AccountProfileEditor;

// The signed-in account: who it is and in which role, the profile card, the Telegram link, the
// account's last message and sign-out. Keeps no state: everything follows the account.
class AccountPageView : public QScrollArea {
    Q_OBJECT
public:
    static inline const QString pageTitle = QStringLiteral("Аккаунт");

    explicit AccountPageView(CloudAccount& account, QWidget* parent = nullptr);

    // "Владелец", "Администратор" or "Пользователь": roles are compared exactly, case included.
    static QString roleLabel(const QString& role);

    AccountProfileEditor* profileEditor() const { return editor_; }
    // The Telegram link block's place.
    QWidget* telegramSlot() const { return telegramSlot_; }

private:
    void showAccount();

    CloudAccount& account_;
    QWidget* card_ = nullptr;
    QLabel* name_ = nullptr;
    QLabel* email_ = nullptr;
    QLabel* role_ = nullptr;
    AccountProfileEditor* editor_ = nullptr;
    QWidget* telegramSlot_ = nullptr;
    QLabel* message_ = nullptr;
    QPushButton* signOut_ = nullptr;
};

} // namespace zd::ui
