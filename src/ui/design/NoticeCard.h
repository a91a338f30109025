#pragma once

#include <QWidget>

class QLabel;
class QVBoxLayout;

namespace zd::ui {

// A warm card that asks for the user's attention where the trouble shows (a sync paused by a
// conflict, saves that fail): ink text on a pale orange, with an orange edge and round corners.
// The card fills the contents rectangle: contents margins are room left around it.
class NoticeCard : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;

protected:
    // The card's column with its first row, the warning sign beside the title; the card adds its
    // text and controls below.
    QVBoxLayout* makeColumn(const QString& title, const QString& titleName);
    void paintEvent(QPaintEvent* event) override;
};

} // namespace zd::ui
