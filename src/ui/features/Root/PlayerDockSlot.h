#pragma once

#include <QWidget>

class QVBoxLayout;

namespace zd::ui {

// The place under the beat, loop and drum-kit screens that holds the player dock.
class PlayerDockSlot : public QWidget {
    Q_OBJECT
public:
    explicit PlayerDockSlot(QWidget* parent = nullptr);

    // Puts the dock into the slot (the slot owns it; a previous dock is deleted).
    void setDock(QWidget* dock);
    QWidget* dock() const { return dock_; }

private:
    QVBoxLayout* layout_;
    QWidget* dock_ = nullptr;
};

} // namespace zd::ui
