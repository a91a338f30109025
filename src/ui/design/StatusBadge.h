#pragma once

#include <QColor>
#include <QLabel>

class QPainter;

namespace zd::ui {

// A short status text in a capsule: the text in `color` on `color` at opacity 0.15, laid on the
// surface the badge sits on (white unless told). A colour too light to be read there is drawn in
// the nearest legible shade of it. The badge is as wide as its whole text.
class StatusBadge : public QLabel {
    Q_OBJECT
    Q_PROPERTY(QColor color READ color WRITE setColor)
public:
    StatusBadge(const QString& text, const QColor& color, QWidget* parent = nullptr);

    // The badge's font, and the size and drawing of a badge for list delegates, which paint
    // badges without a widget per row. A rect narrower than sizeFor() cuts the text with "…".
    static QFont badgeFont();
    static QSize sizeFor(const QString& text);
    static void paint(QPainter& painter, const QRect& rect, const QString& text, const QColor& color,
                      const QColor& surface = Qt::white);
    // The colours a badge of `color` is drawn in on `surface`.
    static QColor fillColor(const QColor& color, const QColor& surface);
    static QColor textColor(const QColor& color, const QColor& surface);

    QColor color() const { return color_; }
    void setColor(const QColor& color);
    void setSurface(const QColor& surface);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor color_;
    QColor surface_ = Qt::white;
};

} // namespace zd::ui
