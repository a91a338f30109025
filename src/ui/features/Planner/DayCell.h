#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QDate>

namespace zd::ui {

// A day of the calendar grid: its number (bold for today), a dot when an open task is due that
// day, and the accent background while it is the picked day.
class DayCell : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int cellHeight = 40;

    DayCell(const QDate& date, QWidget* parent = nullptr);

    const QDate& date() const { return date_; }
    bool isToday() const { return today_; }
    bool isMarked() const { return marked_; }
    bool isPicked() const { return picked_; }
    void setState(bool today, bool marked, bool picked, const QColor& accent);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QDate date_;
    bool today_ = false;
    bool marked_ = false;
    bool picked_ = false;
    QColor accent_;
};

} // namespace zd::ui
