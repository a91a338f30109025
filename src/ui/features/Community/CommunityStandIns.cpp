/*
 * Builds a placeholder page for a screen: a notice that the section is not available yet, with one
 * given widget below it, all inside a scroll area. The caller owns the returned scroll area, and
 * the rest hangs from it through parents.
 */
#include "ui/features/Community/CommunityStandIns.h"

#include "ui/design/EmptyState.h"
#include "ui/features/Community/ProfilePhotoEditor.h"

#include <QScrollArea>
#include <QVBoxLayout>

namespace zd::ui {

namespace {

QWidget* standIn(const QString& screen, const QString& icon, const QString& title, QWidget* content)
{
    auto* page = new QWidget();
    page->setObjectName(QStringLiteral("standIn"));
    page->setProperty("screen", screen);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(28, 28, 28, 28);
    column->setSpacing(22);
    auto* notice = new EmptyState(icon, title, QStringLiteral("Этот раздел пока недоступен."), {}, page);
    notice->setObjectName(QStringLiteral("placeholder"));
    column->addWidget(notice);
    content->setParent(page);
    // Centred, the content keeps its own preferred width instead of being stretched across the
    // page.
    column->addWidget(content, 0, Qt::AlignHCenter);
    // Takes up the spare height, so that the notice and the content stay at the top.
    column->addStretch(1);
    auto* scroll = new QScrollArea();
    scroll->setObjectName(QStringLiteral("standInScroll"));
    scroll->setProperty("screen", screen);
    scroll->setFrameShape(QFrame::NoFrame);
    // Lets the page follow the width of the viewport; otherwise it would keep its own size.
    scroll->setWidgetResizable(true);
    scroll->setWidget(page);
    return scroll;
}

} // namespace

QWidget* makeAccountPageStandIn(CloudAccount& account)
{
    return standIn(QStringLiteral("AccountPageView"), QStringLiteral("person.crop.circle"), QStringLiteral("Аккаунт"),
                   new ProfilePhotoEditor(account));
}

} // namespace zd::ui
