/*
 * Pages live in a QStackedWidget used as a stack: the last index is the top and the count is the
 * depth, so no second list has to be kept in step. Pushing and popping change it first, then
 * refresh the bar, which is derived from it alone. The back button and dismiss both leave through
 * pop.
 */
#include "ui/design/NavigationStack.h"

#include "ui/design/DesignSystem.h"
#include "ui/design/Symbols.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace zd::ui {

NavigationStack::NavigationStack(QWidget* root, QWidget* parent)
    : QWidget(parent)
    , pages_(new QStackedWidget(this))
    , back_(new QToolButton(this))
    , title_(new QLabel(this))
{
    setObjectName(QStringLiteral("navigationStack"));
    back_->setObjectName(QStringLiteral("navigationBack"));
    back_->setIcon(Symbols::tintedIcon(QStringLiteral("chevron.left"), DS::ink()));
    back_->setAccessibleName(QStringLiteral("Назад"));
    back_->setToolTip(QStringLiteral("Назад"));
    back_->setAutoRaise(true);
    title_->setObjectName(QStringLiteral("navigationTitle"));
    title_->setTextFormat(Qt::PlainText);
    title_->setFont(DS::font(15, QFont::Bold));

    auto* bar = new QHBoxLayout();
    bar->setContentsMargins(16, 10, 16, 6);
    bar->addWidget(back_);
    bar->addWidget(title_, 1);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addLayout(bar);
    column->addWidget(pages_, 1);

    pages_->addWidget(root);
    connect(back_, &QToolButton::clicked, this, &NavigationStack::pop);
    refreshBar();
}

void NavigationStack::push(QWidget* page)
{
    pages_->addWidget(page);
    pages_->setCurrentWidget(page);
    refreshBar();
}

void NavigationStack::pop()
{
    if (depth() <= 1)
        return;
    QWidget* page = top();
    pages_->removeWidget(page);
    pages_->setCurrentIndex(pages_->count() - 1);
    // removeWidget leaves the page alive, so it is deleted here, and only later: a page may be
    // leaving from its own signal handler, through dismiss.
    page->deleteLater();
    refreshBar();
}

QWidget* NavigationStack::top() const
{
    return pages_->widget(pages_->count() - 1);
}

int NavigationStack::depth() const
{
    return pages_->count();
}

void NavigationStack::dismiss(QWidget* page)
{
    for (QWidget* up = page ? page->parentWidget() : nullptr; up; up = up->parentWidget()) {
        if (auto* stack = qobject_cast<NavigationStack*>(up)) {
            // A covered page stays, since pop would take the one above it; the root stays because
            // pop refuses at depth 1.
            if (stack->top() == page)
                stack->pop();
            return;
        }
    }
    if (page && page->isWindow())
        page->close();
}

void NavigationStack::refreshBar()
{
    back_->setVisible(depth() > 1);
    // Copied only when the stack changes, so a page needs its window title before it is pushed.
    title_->setText(top() ? top()->windowTitle() : QString());
}

} // namespace zd::ui
