#pragma once

#include <QFrame>

class QVBoxLayout;

namespace zd::ui {

// A white card with rounded corners and a thin ink border around any content, padded 22.
class StudioCard : public QFrame {
    Q_OBJECT
public:
    explicit StudioCard(QWidget* content = nullptr, QWidget* parent = nullptr);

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
