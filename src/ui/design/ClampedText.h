#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>

class QTextLine;

namespace zd::ui {

// Plain text wrapped to the widget's width and cut after a number of lines: the last line shown
// ends with "…" when the text goes on. The height is always that of the lines shown, so no line
// is ever drawn in part. Never reads the text as markup.
class ClampedText : public QWidget {
    Q_OBJECT
public:
    ClampedText(const QString& text, const QFont& font, int maximumLines, QWidget* parent = nullptr);

    const QString& text() const { return text_; }
    void setText(const QString& text);
    int maximumLines() const { return maximumLines_; }
    // The lines as drawn at a width, at most maximumLines().
    QStringList lines(int width) const;
    // The same for any text and font, for delegates that paint clamped text without a widget.
    static QStringList lines(const QString& text, const QFont& font, int width, int maximumLines);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    static QString lastLine(const QString& text, const QTextLine& line, const QFontMetrics& metrics, int width);

    QString text_;
    int maximumLines_;
};

} // namespace zd::ui
