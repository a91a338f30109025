#pragma once

#include <QWidget>

namespace zd::ui {

// Plain text wrapped to the width and cut after a number of lines, the last shown line ending in
// "…" when text was cut. For outside text (posts, descriptions): never read as markup.
class ClampedLabel : public QWidget {
    Q_OBJECT
public:
    ClampedLabel(const QString& text, int maximumLines, QWidget* parent = nullptr);

    QString text() const { return text_; }
    void setText(const QString& text);
    // The lines drawn at the current width, after cutting.
    QStringList shownLines() const;
    QColor color() const { return color_; }
    void setColor(const QColor& color);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QStringList linesFor(int width) const;

    QString text_;
    int maximumLines_;
    QColor color_;
};

} // namespace zd::ui
