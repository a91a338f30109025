#pragma once

#include <QLabel>

namespace zd::ui {

// A one-line label that shrinks its font down to a minimum factor of its size before it cuts the
// text with an ellipsis. text() always gives the whole text. A label that keeps its text whole (a
// figure, whose digits all count) asks its layout for the room of its text at the smallest size
// and is never cut.
class ShrinkingLabel : public QLabel {
    Q_OBJECT
public:
    ShrinkingLabel(const QString& text, const QFont& font, double minimumScale, QWidget* parent = nullptr);

    // The pixel size the text is drawn at for the current width.
    int fittedPixelSize() const;
    // Asks for the room of the whole text: at full size ideally, at the smallest size at least.
    void keepWhole();
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int textWidth(int pixelSize) const;

    QFont base_;
    double minimumScale_;
    bool keepsWhole_ = false;
};

} // namespace zd::ui
