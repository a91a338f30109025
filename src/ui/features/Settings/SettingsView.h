#pragma once

#include <QMessageBox>
#include <QPointer>
#include <QWidget>

class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;

namespace zd {
class CloudAccount;
}

namespace zd::ui {

class NavigationStack;
class ThemePicker;

// The application's settings: the CRM display settings (pushed on this screen's own navigation
// stack), the preferred currency, the accent palette, the conflict with the account's copy while
// there is one, where data lives, and sign-out.
class SettingsView : public QWidget {
    Q_OBJECT
public:
    explicit SettingsView(CloudAccount& account, QWidget* parent = nullptr);

    // The form's sections as shown now, in order.
    QList<QGroupBox*> visibleSections() const;
    // Pushes the CRM display settings, as the row "Type и отображение CRM" does.
    void openCRMDisplaySettings();
    // Back to the form.
    void popToForm();
    NavigationStack* navigation() const { return stack_; }

    // The profile deletion question. No control of the form opens it: it stays ready for a place
    // that asks to clear the local producer profile.
    bool confirmingProfileDeletion() const { return !confirming_.isNull(); }
    void setConfirmingProfileDeletion(bool confirming);
    static QMessageBox* makeProfileDeletionDialog(QWidget* parent);

private:
    QWidget* buildForm();
    QGroupBox* buildApplicationSection(QWidget* parent);
    QGroupBox* buildConflictSection(QWidget* parent);
    QGroupBox* buildSecuritySection(QWidget* parent);
    void showAccount();

    CloudAccount& account_;
    NavigationStack* stack_ = nullptr;
    QWidget* form_ = nullptr;
    QGroupBox* conflict_ = nullptr;
    QLabel* syncStatus_ = nullptr;
    QLabel* message_ = nullptr;
    QComboBox* currency_ = nullptr;
    QPointer<QMessageBox> confirming_;
};

} // namespace zd::ui
