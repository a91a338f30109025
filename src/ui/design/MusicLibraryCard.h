#pragma once

#include <QWidget>

#include <functional>
#include <optional>

class QAbstractButton;
class QVariantAnimation;
class QVBoxLayout;

namespace zd {
class AudioPlayerService;
}

namespace zd::ui {

class StatusBadge;

// One tile of a library grid: artwork with the status and a preview button that plays or pauses
// the item's file through the shared audio player, and a button that opens the item's detail.
// Every card follows the one player, so starting a preview turns every other card back to play.
class MusicLibraryCard : public QWidget {
    Q_OBJECT
public:
    // How far a hovered card rises.
    static constexpr double hoverLift = 3;

    MusicLibraryCard(const QString& title, const QString& subtitle, const QString& status, const QString& symbol,
                     const std::optional<QString>& path, std::function<void()> detail, QWidget* parent = nullptr);
    // A card on another player (tests).
    MusicLibraryCard(const QString& title, const QString& subtitle, const QString& status, const QString& symbol,
                     const std::optional<QString>& path, std::function<void()> detail, AudioPlayerService& player,
                     QWidget* parent = nullptr);
    ~MusicLibraryCard() override;

    // True while this card's file is the one the player plays.
    bool isPlaying() const;
    bool isHovered() const { return hovered_; }
    // How far the card is raised now (0 to hoverLift).
    double lift() const { return lift_; }
    QAbstractButton* previewButton() const;
    QAbstractButton* detailButton() const;

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void setHovered(bool hovered);
    void setLift(double lift);
    void refresh();

    AudioPlayerService& player_;
    std::optional<QString> path_;
    bool hovered_ = false;
    double lift_ = 0;
    QVBoxLayout* outer_;
    QWidget* surface_;
    StatusBadge* badge_;
    QAbstractButton* preview_;
    QAbstractButton* detail_;
    QVariantAnimation* liftAnimation_;
};

} // namespace zd::ui
