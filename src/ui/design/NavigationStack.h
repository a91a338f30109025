#pragma once

#include <QWidget>

class QLabel;
class QStackedWidget;
class QToolButton;

namespace zd::ui {

// A stack of pages with a bar above them: the top page's title and, below the root page, a back
// control that leaves the top page. A page leaves itself with NavigationStack::dismiss(page),
// the counterpart of a pushed page's own "back"; pages are deleted once they leave.
class NavigationStack : public QWidget {
    Q_OBJECT
public:
    explicit NavigationStack(QWidget* root, QWidget* parent = nullptr);

    // Shows `page` above the current one; its window title is the bar's title.
    void push(QWidget* page);
    // Leaves the top page (never the root).
    void pop();
    QWidget* top() const;
    int depth() const;
    QToolButton* backButton() const { return back_; }
    QLabel* titleLabel() const { return title_; }

    // Leaves `page` in the stack that holds it; a page shown on its own closes its window.
    static void dismiss(QWidget* page);

private:
    void refreshBar();

    QStackedWidget* pages_;
    QToolButton* back_;
    QLabel* title_;
};

} // namespace zd::ui
