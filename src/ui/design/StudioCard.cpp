#include "ui/design/StudioCard.h"

#include "ui/design/DesignSystem.h"

#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace zd::ui {

StudioCard::StudioCard(QWidget* content, QWidget* parent)
    : QFrame(parent)
    , layout_(new QVBoxLayout(this))
{
    layout_->setContentsMargins(padding, padding, padding, padding);
    layout_->setSpacing(0);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    if (content)
        setContent(content);
}

void StudioCard::setContent(QWidget* content)
{
    if (content_ == content)
        return;
    delete content_;
    content_ = content;
    // Stretched to the full width; the content keeps its own items at the leading edge.
    if (content_)
        layout_->addWidget(content_);
}

void StudioCard::paintFrame(QPainter& painter, const QRectF& rect)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // The border is drawn inside the edge: inset by half the line width.
    const QRectF bounds = rect.adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(bounds, cornerRadius, cornerRadius);
    painter.fillPath(shape, Qt::white);
    painter.setPen(QPen(DS::withOpacity(DS::ink(), 0.2), 1));
    painter.drawPath(shape);
    painter.restore();
}

void StudioCard::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paintFrame(painter, QRectF(rect()));
}

} // namespace zd::ui
