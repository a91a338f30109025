#pragma once

#include "services/CRM/crm_store_support.h"
#include "support/TemporaryHome.h"

#include "core/PersistentLibrary.h"
#include "platform/Settings.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QMenu>
#include <QToolButton>
#include <QWidget>

namespace zd::test {

// A temporary home with its settings, and a store of the test's own that snapshots go from.
class CRMScreenFixture {
public:
    CRMScreenFixture()
    {
        PersistentLibrary::shared().setAccountContainerSource([this] { return store.container().get(); });
    }
    ~CRMScreenFixture() { PersistentLibrary::shared().setAccountContainerSource({}); }

    TemporaryHome home;
    CRMStore store;
};

// Triggers the item labelled `text` of a tool button's menu, as a user picking it would.
inline bool pickMenuItem(QToolButton* button, const QString& text, int occurrence = 0)
{
    for (QAction* action : button->menu()->actions()) {
        if (action->text() == text && occurrence-- == 0) {
            action->trigger();
            return true;
        }
    }
    return false;
}

inline QStringList menuItems(QToolButton* button)
{
    QStringList out;
    for (QAction* action : button->menu()->actions()) {
        if (!action->isSeparator())
            out << action->text();
    }
    return out;
}

// Picks an entry of a combo box as the user does: the box announces it as activated.
inline void pickOption(QComboBox* box, int index)
{
    box->setCurrentIndex(index);
    Q_EMIT box->activated(index);
}

// Every widget below `root`, itself included.
inline int widgetCount(QWidget* root)
{
    return static_cast<int>(root->findChildren<QWidget*>().size()) + 1;
}

} // namespace zd::test
