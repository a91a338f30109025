/*
 * Draws push buttons as filled capsules that shrink while pressed, and leaves other widgets and
 * controls to the Fusion style. Polishing a button attaches an animating child object, which
 * writes the current scale into a dynamic property of the button and asks for a repaint; painting
 * then reads that property back. The style object is shared by the buttons, so the scale has to
 * live on the button. Measuring and painting use the same font, paddings and icon spacing and must
 * change together.
 */
#include "ui/design/PrimaryButtonStyle.h"

#include "ui/design/DesignSystem.h"
#include "ui/design/InterfaceTheme.h"
#include "ui/design/Motion.h"
#include "ui/design/TextFit.h"

#include <QAbstractButton>
#include <QApplication>
#include <QPainter>
#include <QPainterPath>
#include <QStyleFactory>
#include <QStyleOptionButton>
#include <QVariantAnimation>

namespace zd::ui {

namespace {

constexpr int horizontalPadding = 20;
constexpr int verticalPadding = 12;
constexpr int iconSpacing = 6;
const char* const scaleProperty = "pressScale";

QFont buttonFont() { return DS::font(13, QFont::DemiBold); }

// Follows one button's pressed state and animates its scale.
class PressScaler : public QObject {
public:
    // The button is the parent, so the scaler dies with it. The object name is how polish() and
    // unpolish() find it again.
    explicit PressScaler(QAbstractButton* button)
        : QObject(button)
        , button_(button)
    {
        setObjectName(QStringLiteral("zdPressScaler"));
        button->setProperty(scaleProperty, 1.0);
        // A spring of response 0.3 s with damping 0.65 settles with one small overshoot.
        animation_.setDuration(300);
        // OutBack runs past its end value before settling, so a released button is briefly drawn
        // slightly larger than its normal size.
        animation_.setEasingCurve(QEasingCurve(QEasingCurve::OutBack));
        connect(&animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) { show(value.toDouble()); });
        connect(button, &QAbstractButton::pressed, this, [this] { moveTo(PrimaryButtonStyle::pressedScale); });
        connect(button, &QAbstractButton::released, this, [this] { moveTo(1.0); });
    }

private:
    // Starts from the scale now on the button, so a release halfway through the press turns back
    // from there without a jump. With reduced motion the target is ignored and the scale goes to
    // 1.0, which also clears a scale left by a stopped animation.
    void moveTo(double target)
    {
        animation_.stop();
        if (Motion::reduceMotion()) {
            show(1.0);
            return;
        }
        animation_.setStartValue(button_->property(scaleProperty).toDouble());
        animation_.setEndValue(target);
        animation_.start();
    }

    void show(double scale)
    {
        button_->setProperty(scaleProperty, scale);
        // Setting a dynamic property does not repaint by itself.
        button_->update();
    }

    QAbstractButton* button_;
    QVariantAnimation animation_;
};

} // namespace

PrimaryButtonStyle::PrimaryButtonStyle()
    : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion")))
{
    // Lives as long as the application; buttons only point at it.
    setParent(qApp);
}

// The first call must come after the application object exists, since the constructor takes it as
// parent.
PrimaryButtonStyle& PrimaryButtonStyle::shared()
{
    static PrimaryButtonStyle* style = new PrimaryButtonStyle();
    return *style;
}

void PrimaryButtonStyle::apply(QAbstractButton* button)
{
    // QWidget::setStyle takes no ownership, so one style can serve many buttons; it also leads to
    // polish() for the button.
    button->setStyle(&shared());
}

double PrimaryButtonStyle::pressScale(const QAbstractButton* button)
{
    const QVariant scale = button->property(scaleProperty);
    return scale.isValid() ? scale.toDouble() : 1.0;
}

void PrimaryButtonStyle::polish(QWidget* widget)
{
    QProxyStyle::polish(widget);
    auto* button = qobject_cast<QAbstractButton*>(widget);
    // A widget can be polished more than once; a second scaler would animate the same property
    // against the first.
    if (button && !button->findChild<QObject*>(QStringLiteral("zdPressScaler"), Qt::FindDirectChildrenOnly)) {
        new PressScaler(button);
        button->setCursor(Qt::PointingHandCursor);
    }
}

void PrimaryButtonStyle::unpolish(QWidget* widget)
{
    if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
        // The scaler goes first, so a running animation cannot write the property again after the
        // invalid QVariant has removed it.
        delete button->findChild<QObject*>(QStringLiteral("zdPressScaler"), Qt::FindDirectChildrenOnly);
        button->setProperty(scaleProperty, QVariant());
        button->unsetCursor();
    }
    QProxyStyle::unpolish(widget);
}

// Text 60 wide and 16 high with a 16 by 16 icon gives 60 + 16 + 6 + 40 = 122 by 16 + 24 = 40. An
// icon without text adds no spacing.
QSize PrimaryButtonStyle::sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                                           const QWidget* widget) const
{
    const auto* buttonOption = qstyleoption_cast<const QStyleOptionButton*>(option);
    if (type != CT_PushButton || !buttonOption)
        return QProxyStyle::sizeFromContents(type, option, size, widget);
    const QFontMetrics metrics(buttonFont());
    int width = TextFit::width(buttonOption->text, buttonFont());
    int height = metrics.height();
    if (!buttonOption->icon.isNull()) {
        width += buttonOption->iconSize.width() + (buttonOption->text.isEmpty() ? 0 : iconSpacing);
        height = std::max(height, buttonOption->iconSize.height());
    }
    return {width + 2 * horizontalPadding, height + 2 * verticalPadding};
}

void PrimaryButtonStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                                     const QWidget* widget) const
{
    const auto* buttonOption = qstyleoption_cast<const QStyleOptionButton*>(option);
    if (element != CE_PushButton || !buttonOption) {
        QProxyStyle::drawControl(element, option, painter, widget);
        return;
    }
    const auto* button = qobject_cast<const QAbstractButton*>(widget);
    const double scale = button ? pressScale(button) : 1.0;
    const bool enabled = option->state & State_Enabled;

    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5);
    const QPointF centre = bounds.center();
    // Moving the centre to the origin and back makes the button shrink around its middle instead
    // of its top left corner.
    painter->translate(centre);
    painter->scale(scale, scale);
    painter->translate(-centre);
    if (!enabled)
        painter->setOpacity(0.4);

    QPainterPath capsule;
    capsule.addRoundedRect(bounds, bounds.height() / 2, bounds.height() / 2);
    painter->fillPath(capsule, DS::ink());
    if (option->state & State_HasFocus && option->state & State_KeyboardFocusChange) {
        painter->setPen(QPen(InterfaceTheme::shared().accent(), 2));
        painter->drawPath(capsule);
    }

    painter->setFont(buttonFont());
    painter->setPen(Qt::white);
    const int textWidth = TextFit::width(buttonOption->text, buttonFont());
    const bool hasIcon = !buttonOption->icon.isNull();
    const int contentWidth = textWidth + (hasIcon ? buttonOption->iconSize.width() + (textWidth ? iconSpacing : 0) : 0);
    // In a button 122 wide starting at 0, the centre is 60 and content of 82 starts at 19, so the
    // text after a 16-pixel icon starts at 41.
    int x = option->rect.center().x() - contentWidth / 2;
    if (hasIcon) {
        const QSize iconSize = buttonOption->iconSize;
        const QRect iconRect(QPoint(x, option->rect.center().y() - iconSize.height() / 2), iconSize);
        buttonOption->icon.paint(painter, iconRect);
        x += iconSize.width() + iconSpacing;
    }
    // drawText clips to this rectangle, so the extra pixel gives the measured text some slack.
    const QRect textRect(x, option->rect.top(), textWidth + 1, option->rect.height());
    painter->drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextShowMnemonic, buttonOption->text);
    painter->restore();
}

} // namespace zd::ui
