#pragma once

#include "ui/features/Root/AppSection.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <vector>

class QSplitter;
class QVBoxLayout;

namespace zd {
class CloudAccount;
}

namespace zd::ui {

class PlayerDockSlot;
class SaveFailureNotice;
class UnfinishedImportNotice;
class SidebarRow;
class SyncConflictNotice;

// The main window's content for a signed-in account: the sidebar of sections in five groups and,
// beside it, the screen of the selected section (with the player dock under the music screens).
// Publishes its selection to the command menu through selection()/setSelection().
class RootView : public QWidget {
    Q_OBJECT
public:
    static constexpr int minimumWindowWidth = 1080;
    static constexpr int minimumWindowHeight = 680;
    static constexpr int sidebarMinimumWidth = 245;
    static constexpr int sidebarIdealWidth = 260;
    static constexpr int sidebarMaximumWidth = 290;

    // The notice of a section whose screen is not built, and of a studio section where windows
    // cannot compose through GL (the web view would have nothing to draw with).
    static inline const QString notBuiltText = QStringLiteral("Этот раздел пока недоступен.");
    static inline const QString cannotComposeText =
        QStringLiteral("Студию нельзя показать на этом экране: ей нужна графика OpenGL, а здесь она недоступна.");

    // What a section shows: the screen's name and its argument (the studio's start page, the
    // contact kind), so that tests and later screens agree on the routing.
    struct Destination {
        QString screen;
        QString argument;
        bool withPlayerDock = false;
        // The screen draws through GL (the studio's web view): shown only where windows compose.
        bool composed = false;
        bool operator==(const Destination&) const = default;
    };

    struct Group {
        QString title;
        std::vector<AppSection> sections;
    };

    explicit RootView(CloudAccount& account, QWidget* parent = nullptr);

    AppSection selection() const { return selection_; }
    void setSelection(AppSection section);

    // The sidebar's groups for a user who may or may not administer.
    static std::vector<Group> groups(bool administrator);
    // Whether the signed-in user's role opens the administration ("owner" or "admin", exactly).
    static bool isAdministrator(const CloudAccount& account);
    static Destination destination(AppSection section, bool administrator);

    // A new screen of what a section shows (the account page for the dashboard's sheet), or the
    // placeholder naming the section while that screen is not built.
    QWidget* buildScreen(AppSection section);

    QWidget* sidebar() const { return sidebar_; }
    QWidget* currentScreen() const { return screen_; }
    PlayerDockSlot* playerDockSlot() const { return dockSlot_; }
    // Under the sidebar while a sync conflict pauses the sync; leads to Settings.
    SyncConflictNotice* conflictNotice() const { return conflictNotice_; }
    // Above the section's screen while the account's store refuses its automatic saves.
    SaveFailureNotice* saveFailureNotice() const { return saveNotice_; }
    UnfinishedImportNotice* unfinishedImportNotice() const { return importNotice_; }
    std::vector<SidebarRow*> rows() const;

Q_SIGNALS:
    void selectionChanged(zd::ui::AppSection section);

private:
    QWidget* buildSidebar();
    QWidget* buildHeader();
    QWidget* buildGroup(const Group& group);
    void rebuildSidebarGroups();
    void showDestination();
    QWidget* makeScreen(AppSection section, const Destination& destination);
    void syncRows(bool animated);

    CloudAccount& account_;
    AppSection selection_ = AppSection::dashboard;
    bool administrator_ = false;
    QSplitter* splitter_ = nullptr;
    QWidget* sidebar_ = nullptr;
    QVBoxLayout* groupsLayout_ = nullptr;
    QVBoxLayout* detailLayout_ = nullptr;
    QPointer<QWidget> screen_;
    Destination shown_;
    PlayerDockSlot* dockSlot_ = nullptr;
    SyncConflictNotice* conflictNotice_ = nullptr;
    SaveFailureNotice* saveNotice_ = nullptr;
    UnfinishedImportNotice* importNotice_ = nullptr;
};

} // namespace zd::ui
