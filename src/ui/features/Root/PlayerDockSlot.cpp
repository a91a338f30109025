/*
 * Keeps at most one dock in a column without margins, replacing it by deleting the old one.
 */
#include "ui/features/Root/PlayerDockSlot.h"

#include <QVBoxLayout>

namespace zd::ui {

PlayerDockSlot::PlayerDockSlot(QWidget* parent)
    : QWidget(parent)
    , layout_(new QVBoxLayout(this))
{
    setObjectName(QStringLiteral("playerDockSlot"));
    layout_->setContentsMargins(0, 0, 0, 0);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void PlayerDockSlot::setDock(QWidget* dock)
{
    // Passing the current dock again must stop here, or it would be deleted and then added back.
    if (dock == dock_)
        return;
    delete dock_;
    dock_ = dock;
    if (dock_)
        layout_->addWidget(dock_);
}

} // namespace zd::ui
