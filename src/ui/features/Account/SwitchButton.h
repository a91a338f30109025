#pragma once

#include <QAbstractButton>

namespace zd::ui {

// An on/off switch: a capsule that fills with the accent colour when on, with a white knob.
class SwitchButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit SwitchButton(QWidget* parent = nullptr);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace zd::ui
