#pragma once

#include <QLabel>

namespace zd::ui {

// One line of plain text that never pushes its neighbours away: given less room than the text
// needs, it cuts it with "…" where its mode says (at the end for a name, in the middle for a
// path, whose last folders matter most) and offers the whole text as its tool tip. text() is
// always the whole text.
class ElidedLabel : public QLabel {
    Q_OBJECT
public:
    explicit ElidedLabel(const QString& text = {}, Qt::TextElideMode mode = Qt::ElideRight, QWidget* parent = nullptr);

    // The text as drawn at the current width.
    QString shownText() const;

    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

private:
    Qt::TextElideMode mode_;
};

// Answers a tool tip event of a widget that may draw its text cut: the whole text while `shown`
// is cut, no tip while it is whole. False for any other event, and when the widget has a tip of
// its own, which Qt shows as usual.
bool showWholeTextTip(QEvent* event, QWidget* widget, const QString& shown, const QString& whole);

} // namespace zd::ui
