#pragma once

#include <QWidget>

namespace zd::ui {

// The left column of the sign-in screen: our own picture of sound (drawn, so it scales to any
// height without a bitmap) and, in its bottom leading corner, the brand card.
class SignInArtwork : public QWidget {
    Q_OBJECT
public:
    static constexpr int columnWidth = 360;

    explicit SignInArtwork(QWidget* parent = nullptr);

    QWidget* brandCard() const { return card_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void placeCard();

    QWidget* card_;
};

} // namespace zd::ui
