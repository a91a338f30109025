#pragma once

#include "platform/AudioEngine.h"

#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace zd {

// A repeating timer on the main thread; tests put one in that they fire by hand.
class PlaybackTimer {
public:
    virtual ~PlaybackTimer() = default;
    // Replaces any running schedule.
    virtual void start(std::chrono::milliseconds interval, std::function<void()> tick) = 0;
    virtual void stop() = 0;
    virtual bool isActive() const = 0;
};

std::unique_ptr<PlaybackTimer> makeQtPlaybackTimer();

// The one audio player of the process: every preview button and the player dock drive it, so
// starting a file replaces whatever played. Main thread only. `changed` fires after any
// operation or progress tick that changed one of the readable fields.
class AudioPlayerService : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds tickInterval{200};

    // The process's player. It has no engine of its own: the application wires the platform's
    // one at start-up (setEngineFactory); until then every file fails to open.
    static AudioPlayerService& shared();

    // An empty factory opens nothing: every file fails to open.
    explicit AudioPlayerService(AudioEngineFactory openEngine,
                                std::unique_ptr<PlaybackTimer> timer = makeQtPlaybackTimer(),
                                QObject* parent = nullptr);
    ~AudioPlayerService() override;

    const std::optional<QString>& playingPath() const { return playingPath_; }
    bool isPlaying() const { return isPlaying_; }
    double progress() const { return progress_; }   // 0 to 1
    double duration() const { return duration_; }   // seconds
    double volume() const { return volume_; }
    void setVolume(double volume);
    const QString& error() const { return error_; }
    // The file whose open failed last, as long as `error` tells of it.
    const std::optional<QString>& errorPath() const { return errorPath_; }
    // How files are opened from now on; the file already loaded keeps its engine.
    void setEngineFactory(AudioEngineFactory openEngine) { openEngine_ = std::move(openEngine); }
    // The current file's name without its extension, or "Выбери трек".
    QString title() const;
    // A path's last component without its extension; a leading dot alone is no extension.
    static QString fileTitle(const QString& path);
    bool isTimerRunning() const { return timer_->isActive(); }

    // Plays or pauses the given file; a new path replaces the current file.
    void toggle(const QString& path);
    void togglePlayback();
    void seek(double fraction);
    void skip(double seconds);
    // Stops and forgets the current file; `error` keeps its text.
    void stop();

Q_SIGNALS:
    void changed();

private:
    struct Snapshot;
    Snapshot snapshot() const;
    void announceIfChanged(const Snapshot& before);
    void play();
    void tick();

    AudioEngineFactory openEngine_;
    std::unique_ptr<AudioEngine> player_;
    std::optional<QString> playingPath_;
    bool isPlaying_ = false;
    double progress_ = 0;
    double duration_ = 0;
    double volume_ = 0.8;
    QString error_;
    std::optional<QString> errorPath_;
    std::unique_ptr<PlaybackTimer> timer_;
};

} // namespace zd
