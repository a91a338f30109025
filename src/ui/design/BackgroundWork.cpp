#include "ui/design/BackgroundWork.h"

#include <QHBoxLayout>
#include <QProgressBar>
#include <QPushButton>
#include <QUuid>

#include <algorithm>

namespace zd::ui {

BusyButton::BusyButton(QPushButton* button)
    : QObject(button)
    , button_(button)
    , indicator_(new QProgressBar(button))
{
    indicator_->setObjectName(QStringLiteral("busyIndicator"));
    indicator_->setRange(0, 0);
    indicator_->setTextVisible(false);
    auto* inButton = new QHBoxLayout(button);
    inButton->setContentsMargins(8, 4, 8, 4);
    inButton->addWidget(indicator_);
    indicator_->hide();
}

void BusyButton::setBusy(bool busy)
{
    if (busy == busy_)
        return;
    busy_ = busy;
    if (busy) {
        // The label comes back as it was, whatever the screen set it to before.
        text_ = button_->text();
        icon_ = button_->icon();
        // The button keeps its width, so the toolbar does not jump.
        minimumWidth_ = button_->minimumWidth();
        button_->setMinimumWidth(std::max(minimumWidth_, button_->sizeHint().width()));
        button_->setText(QString());
        button_->setIcon(QIcon());
    } else {
        button_->setText(text_);
        button_->setIcon(icon_);
        button_->setMinimumWidth(minimumWidth_);
    }
    button_->setEnabled(!busy);
    indicator_->setVisible(busy);
}

Generation unchangingGeneration()
{
    static const QUuid only = QUuid::createUuid();
    return [] { return only; };
}

} // namespace zd::ui
