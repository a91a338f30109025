#pragma once

#include "ui/design/NoticeCard.h"

class QPushButton;

namespace zd {
class CloudAccount;
}

namespace zd::ui {

// The sidebar's footer while the account's sync is paused by a conflict: both this device and the
// account changed the workspace, so nothing is synchronised until the user decides in Settings.
// Hidden otherwise; its button asks for the Settings section (openSettings).
class SyncConflictNotice : public NoticeCard {
    Q_OBJECT
public:
    explicit SyncConflictNotice(CloudAccount& account, QWidget* parent = nullptr);

    QPushButton* openButton() const { return open_; }

Q_SIGNALS:
    void openSettings();

private:
    void follow();

    CloudAccount& account_;
    QPushButton* open_ = nullptr;
};

} // namespace zd::ui
