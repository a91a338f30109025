#pragma once

#include <QIcon>
#include <QObject>
#include <QString>
#include <QUuid>

#include <functional>

class QProgressBar;
class QPushButton;

namespace zd::ui {

// What the screens share for file work they hand to the background (platform/FileWork.h).

// A button that starts file work in the background: while the work runs the button is disabled
// and shows a running bar in place of its label, so it cannot be pressed twice and the screen
// says it is busy. Owned by the button.
class BusyButton : public QObject {
    Q_OBJECT
public:
    explicit BusyButton(QPushButton* button);

    bool busy() const { return busy_; }
    void setBusy(bool busy);
    // The running bar shown while busy.
    QProgressBar* indicator() const { return indicator_; }

private:
    QPushButton* button_;
    QProgressBar* indicator_;
    QString text_;
    QIcon icon_;
    int minimumWidth_ = 0;
    bool busy_ = false;
};

// The account's generation as a screen sees it: work that ends under another one (a sign-out,
// another account) lands nothing. Screens shown without an account take unchangingGeneration().
using Generation = std::function<QUuid()>;
Generation unchangingGeneration();

} // namespace zd::ui
