#pragma once

#include "ui/design/NoticeCard.h"

class QLabel;
class QPushButton;

namespace zd {
class CloudAccount;
}

namespace zd::ui {

// The sidebar's footer while the account's sync needs the user's eye, one thing at a time in this
// order: a sync paused by a conflict (both this device and the account changed the workspace, or
// the account's copy went back behind the agreed one), so nothing is synchronised until the user
// decides in Settings (its button asks for the Settings section, openSettings); the last pass's
// failure, in the error's own words, until a pass succeeds; and the "Conflict-" copy a pass kept
// the store's rows in before taking the account's copy, until "Понятно". Hidden otherwise.
class SyncConflictNotice : public NoticeCard {
    Q_OBJECT
public:
    explicit SyncConflictNotice(CloudAccount& account, QWidget* parent = nullptr);

    QPushButton* openButton() const { return open_; }
    QPushButton* seenButton() const { return seen_; }

Q_SIGNALS:
    void openSettings();

private:
    void follow();

    CloudAccount& account_;
    QLabel* title_ = nullptr;
    QLabel* text_ = nullptr;
    QPushButton* open_ = nullptr;
    QPushButton* seen_ = nullptr;
};

} // namespace zd::ui
