#pragma once

#include <QHash>
#include <QWidget>

#include <memory>

class QLabel;
class QSlider;
class QToolButton;

namespace zd {
class AudioPlayerService;
class ModelContainer;
}

namespace zd::ui {

class ShrinkingLabel;
class SymbolImage;

// The mini player bar under the beat, loop and drum-kit screens: shows and drives the one shared
// audio player, whatever started it.
class PlayerDock : public QWidget {
    Q_OBJECT
public:
    static constexpr int barHeight = 92;

    explicit PlayerDock(QWidget* parent = nullptr);
    // A dock on another player (tests).
    explicit PlayerDock(AudioPlayerService& player, QWidget* parent = nullptr);

    // "m:ss" of whole seconds; minutes are not folded into hours (3600 s read "60:00").
    static QString time(double seconds);
    // The transport column's width for a bar width: W - 540, kept within 200 to 550.
    static int transportWidth(int barWidth);

    // Names the held file, and a file that failed to open, as the library does (a beat's title, a
    // loop's name, a sample's title in this store), following renames; a file no record holds by
    // its own name.
    void followTitlesIn(std::shared_ptr<ModelContainer> store);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* buildNowPlaying();
    QWidget* buildVolume();
    QWidget* buildTransport();
    void refresh();
    QString titleOf(const QString& path);
    QString subtitle();

    AudioPlayerService& player_;
    std::shared_ptr<ModelContainer> store_;
    QHash<QString, QString> titles_;  // by path, until the store changes
    bool refreshing_ = false;  // the sliders follow the player without writing back
    QWidget* tile_ = nullptr;
    ShrinkingLabel* title_ = nullptr;
    ShrinkingLabel* subtitle_ = nullptr;
    QWidget* transport_ = nullptr;
    QToolButton* back_ = nullptr;
    QToolButton* playPause_ = nullptr;
    QToolButton* forward_ = nullptr;
    QLabel* elapsed_ = nullptr;
    QSlider* progress_ = nullptr;
    QLabel* total_ = nullptr;
    SymbolImage* speaker_ = nullptr;
    QSlider* volume_ = nullptr;
};

} // namespace zd::ui
