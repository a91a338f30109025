#pragma once

#include <QProxyStyle>

class QAbstractButton;

namespace zd::ui {

// The style of primary actions: white semibold text on an ink capsule that shrinks to 0.96 while
// pressed (with a springy animation; neither with reduce motion on).
// Apply with PrimaryButtonStyle::apply(button); the current scale is the button's "pressScale".
class PrimaryButtonStyle : public QProxyStyle {
    Q_OBJECT
public:
    static constexpr double pressedScale = 0.96;

    static PrimaryButtonStyle& shared();
    static void apply(QAbstractButton* button);
    // The scale the button is drawn at now (1.0 when it is not pressed).
    static double pressScale(const QAbstractButton* button);

    void polish(QWidget* widget) override;
    void unpolish(QWidget* widget) override;
    using QProxyStyle::polish;
    using QProxyStyle::unpolish;
    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                           const QWidget* widget) const override;
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override;

private:
    PrimaryButtonStyle();
};

} // namespace zd::ui
