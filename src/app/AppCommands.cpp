/*
 * Builds the menu from one fixed table of commands. Each action carries its section and, when
 * triggered, has assign() look up the active window's root view at that moment. No view is stored,
 * so a window that has closed since leaves no stale pointer behind.
 */
#include "app/AppCommands.h"

#include "ui/features/Root/RootView.h"

#include <QAction>
#include <QApplication>
#include <QMenu>

namespace zd::app::AppCommands {

const std::array<Command, 4>& commands()
{
    // Built on the first call and kept until the process ends, so the returned reference stays
    // valid.
    static const std::array<Command, 4> list{{
        {QStringLiteral("Главная"), QKeySequence(Qt::CTRL | Qt::Key_1), ui::AppSection::dashboard},
        {QStringLiteral("CRM"), QKeySequence(Qt::CTRL | Qt::Key_2), ui::AppSection::artists},
        {QStringLiteral("База битов"), QKeySequence(Qt::CTRL | Qt::Key_3), ui::AppSection::beats},
        {QStringLiteral("Продажи"), QKeySequence(Qt::CTRL | Qt::Key_4), ui::AppSection::sales},
    }};
    return list;
}

QMenu* makeMenu(QWidget* parent)
{
    auto* menu = new QMenu(menuTitle, parent);
    for (const Command& command : commands()) {
        QAction* action = menu->addAction(command.title);
        action->setShortcut(command.shortcut);
        const ui::AppSection section = command.section;
        // With the menu as context, the connection ends when the menu is destroyed.
        QObject::connect(action, &QAction::triggered, menu, [section] { assign(section); });
    }
    return menu;
}

ui::RootView* focusedRootView()
{
    QWidget* window = QApplication::activeWindow();
    return window ? window->findChild<ui::RootView*>() : nullptr;
}

bool assign(ui::AppSection section)
{
    ui::RootView* root = focusedRootView();
    if (!root)
        return false;
    root->setSelection(section);
    return true;
}

} // namespace zd::app::AppCommands
