#pragma once

#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;

namespace zd::ui {

class SymbolImage;

// A centred notice for a screen or list with nothing to show: a symbol, a title, one line of
// description, and the button "Добавить" only when an action is given.
class EmptyState : public QWidget {
    Q_OBJECT
public:
    EmptyState(const QString& icon, const QString& title, const QString& message,
               std::function<void()> action = {}, QWidget* parent = nullptr);

    QString icon() const;
    QString title() const;
    QString message() const;
    // The "Добавить" button, or nullptr when there is no action.
    QPushButton* actionButton() const { return button_; }

private:
    SymbolImage* symbol_;
    QLabel* title_;
    QLabel* message_;
    QPushButton* button_ = nullptr;
};

} // namespace zd::ui
