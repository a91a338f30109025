#pragma once

#include <QLabel>

namespace zd::ui {

// A one-line label that shrinks its font down to a minimum factor of its size before it cuts the
// text with an ellipsis. text() always gives the whole text.
class ShrinkingLabel : public QLabel {
    Q_OBJECT
public:
    ShrinkingLabel(const QString& text, const QFont& font, double minimumScale, QWidget* parent = nullptr);

    // The pixel size the text is drawn at for the current width.
    int fittedPixelSize() const;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QFont base_;
    double minimumScale_;
};

} // namespace zd::ui
