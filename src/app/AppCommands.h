#pragma once

#include "ui/features/Root/AppSection.h"

#include <QKeySequence>
#include <QString>

#include <array>

class QMenu;
class QWidget;

namespace zd::ui {
class RootView;
}

namespace zd::app {

// The command menu "VELMORA CRM": four sections on Ctrl+1 to Ctrl+4, acting on the root view of
// the active window.
namespace AppCommands {

struct Command {
    QString title;
    QKeySequence shortcut;
    ui::AppSection section;
};

inline const QString menuTitle = QStringLiteral("VELMORA CRM");

const std::array<Command, 4>& commands();
// The menu with one action per command, in order.
QMenu* makeMenu(QWidget* parent);
// The root view of the active window, or nullptr when no window is active or it shows no root view.
ui::RootView* focusedRootView();
// Selects the section in the focused root view; does nothing (and returns false) without one.
bool assign(ui::AppSection section);

} // namespace AppCommands

} // namespace zd::app
