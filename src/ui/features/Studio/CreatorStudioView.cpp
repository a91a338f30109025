/*
 * Wraps one StudioWebView in a widget without margins, passing it the account's token and server
 * address as they read at construction; the account itself is not kept, so later changes do not
 * reach the view.
 */
#include "ui/features/Studio/CreatorStudioView.h"

#include "services/Cloud/CloudAccount.h"

#include <QVBoxLayout>

namespace zd::ui {

CreatorStudioView::CreatorStudioView(CloudAccount& account, const QString& startPage, StudioEnvironment environment,
                                     QWidget* parent)
    : QWidget(parent)
    , startPage_(startPage)
{
    setObjectName(QStringLiteral("creatorStudio"));
    setWindowTitle(title);
    web_ = new StudioWebView(account.token(), account.baseUrl(), startPage_, std::move(environment), this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(web_);
}

} // namespace zd::ui
