#pragma once

#include <QAbstractButton>

namespace zd::ui {

// One tab of the hub: its name and symbol on a capsule, filled with the palette's accent colour
// while selected (black text on "Лайм", white on every other palette), faint otherwise.
class CommunityTabButton : public QAbstractButton {
    Q_OBJECT
public:
    CommunityTabButton(const QString& name, const QString& symbol, QWidget* parent = nullptr);

    bool isSelected() const { return selected_; }
    void setSelected(bool selected);
    // The colour the name is drawn in now.
    QColor textColor() const;
    QColor fillColor() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString symbol_;
    bool selected_ = false;
};

} // namespace zd::ui
