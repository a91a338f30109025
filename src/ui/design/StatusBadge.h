#pragma once

#include <QColor>
#include <QLabel>

class QPainter;

namespace zd::ui {

// A short status text in a capsule: the text in `color` on `color` at opacity 0.15.
class StatusBadge : public QLabel {
    Q_OBJECT
    Q_PROPERTY(QColor color READ color WRITE setColor)
public:
    StatusBadge(const QString& text, const QColor& color, QWidget* parent = nullptr);

    // The badge's font, and the size and drawing of a badge for list delegates, which paint
    // badges without a widget per row.
    static QFont badgeFont();
    static QSize sizeFor(const QString& text);
    static void paint(QPainter& painter, const QRect& rect, const QString& text, const QColor& color);

    QColor color() const { return color_; }
    void setColor(const QColor& color);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor color_;
};

} // namespace zd::ui
