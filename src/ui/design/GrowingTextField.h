#pragma once

#include <QPlainTextEdit>

namespace zd::ui {

// A plain multi-line text field that grows with its text from `minimumLines` to `maximumLines`
// visible lines and scrolls beyond that; a placeholder shows while it is empty. Never reads its
// text as markup.
class GrowingTextField : public QPlainTextEdit {
    Q_OBJECT
public:
    GrowingTextField(const QString& placeholder, int minimumLines, int maximumLines, QWidget* parent = nullptr);

    QString text() const { return toPlainText(); }
    void setText(const QString& text);
    // The number of lines the field shows now.
    int visibleLines() const { return visibleLines_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void fitHeight();

    int minimumLines_;
    int maximumLines_;
    int visibleLines_;
};

} // namespace zd::ui
