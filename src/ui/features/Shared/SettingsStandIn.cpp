/*
 * Builds a settings page of one clickable row above a notice and returns it inside a navigation
 * stack, onto which a click on the row pushes a display settings page.
 */
#include "ui/features/Shared/SettingsStandIn.h"

#include "ui/design/DesignSystem.h"
#include "ui/design/EmptyState.h"
#include "ui/design/NavigationStack.h"
#include "ui/design/Symbols.h"
#include "ui/features/CRM/CRMDisplaySettingsView.h"
#include "ui/features/Root/AppSection.h"

#include <QPushButton>
#include <QVBoxLayout>

namespace zd::ui {

QWidget* makeSettingsStandIn()
{
    auto* root = new QWidget();
    root->setObjectName(QStringLiteral("settingsRoot"));
    root->setWindowTitle(title(AppSection::settings));
    auto* column = new QVBoxLayout(root);
    column->setContentsMargins(24, 12, 24, 24);
    auto* row = new QPushButton(QStringLiteral("Type и отображение CRM"), root);
    row->setObjectName(QStringLiteral("crmDisplayRow"));
    row->setIcon(Symbols::tintedIcon(QStringLiteral("chevron.right"), DS::secondaryText()));
    // A button draws its icon before its text in layout direction, so reversing the direction puts
    // the chevron on the right.
    row->setLayoutDirection(Qt::RightToLeft);
    row->setFlat(true);
    row->setStyleSheet(QStringLiteral("QPushButton { text-align: left; padding: 10px 12px; background: white;"
                                      " border: 1px solid rgba(0, 0, 0, 30); border-radius: 10px; }"));
    column->addWidget(row);
    auto* notice = new EmptyState(icon(AppSection::settings), title(AppSection::settings),
                                  QStringLiteral("Этот раздел пока недоступен."), {}, root);
    notice->setObjectName(QStringLiteral("placeholder"));
    // The stretch gives the notice the spare height, which keeps the row at the top.
    column->addWidget(notice, 1);

    auto* stack = new NavigationStack(root);
    stack->setProperty("screen", QStringLiteral("SettingsView"));
    stack->setProperty("argument", QString());
    // The page is made at the click, a new one each time. With the stack as context the connection
    // ends with it, so the captured pointer is not used afterwards.
    QObject::connect(row, &QPushButton::clicked, stack, [stack] { stack->push(new CRMDisplaySettingsView()); });
    return stack;
}

} // namespace zd::ui
