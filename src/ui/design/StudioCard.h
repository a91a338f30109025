#pragma once

#include <QFrame>

class QPainter;
class QVBoxLayout;

namespace zd::ui {

// A white card with rounded corners and a thin ink border around any content, padded 22.
class StudioCard : public QFrame {
    Q_OBJECT
public:
    static constexpr int padding = 22;
    static constexpr double cornerRadius = 22;

    explicit StudioCard(QWidget* content = nullptr, QWidget* parent = nullptr);

    // Draws the card's white rounded frame into `rect`, for list delegates that paint cards
    // without a widget per item.
    static void paintFrame(QPainter& painter, const QRectF& rect);

    // Replaces the content (the old content is deleted).
    void setContent(QWidget* content);
    QWidget* content() const { return content_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QVBoxLayout* layout_;
    QWidget* content_ = nullptr;
};

} // namespace zd::ui
