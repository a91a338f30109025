#pragma once

#include "ui/features/Root/AppSection.h"

#include <QAbstractButton>
#include <QVariantAnimation>

namespace zd::ui {

// One row of the sidebar: the section's symbol and title on a rounded highlight that is ink
// while the row is selected. The whole row is the click target.
class SidebarRow : public QAbstractButton {
    Q_OBJECT
    Q_PROPERTY(QString symbolName READ symbolName)
    Q_PROPERTY(bool selected READ isSelected)
public:
    explicit SidebarRow(AppSection section, QWidget* parent = nullptr);

    AppSection section() const { return section_; }
    QString symbolName() const;
    bool isSelected() const { return selected_; }
    // Animated (0.18 s, ease in and out) unless `animated` is false.
    void setSelected(bool selected, bool animated);
    // How far the highlight is drawn, 0 (none) to 1 (selected).
    double highlight() const { return highlight_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    AppSection section_;
    bool selected_ = false;
    double highlight_ = 0;
    QVariantAnimation animation_;
};

} // namespace zd::ui
