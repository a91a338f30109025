/*
 * Plays one audio file at a time through an engine opened per path, and tells observers when the
 * readable state changes. Operations that change state take a snapshot first and compare it at the
 * end, so a call without effect emits nothing and a call with several effects emits once. Loading
 * a file leads into play(), which starts both the engine and a repeating timer; each tick then
 * copies the engine's position back and notices the end. Position is kept as a fraction of the
 * length, so seeking and skipping convert through the duration.
 */
#include "services/Music/AudioPlayerService.h"

#include <QCoreApplication>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace zd {

namespace {

const QString kNoTrack = QStringLiteral("Выбери трек");
const QString kOpenFailed = QStringLiteral("Не удалось открыть аудиофайл");

// A file that has played this far counts as ended and starts again from the beginning.
constexpr double kEndedProgress = 0.999;

class QtPlaybackTimer : public PlaybackTimer {
public:
    QtPlaybackTimer()
    {
        QObject::connect(&timer_, &QTimer::timeout, &timer_, [this] {
            if (tick_)
                tick_();
        });
    }
    void start(std::chrono::milliseconds interval, std::function<void()> tick) override
    {
        tick_ = std::move(tick);
        // QTimer::start on a running timer restarts it, so the old schedule needs no stop here.
        timer_.start(interval);
    }
    void stop() override { timer_.stop(); }
    bool isActive() const override { return timer_.isActive(); }

private:
    QTimer timer_;
    std::function<void()> tick_;
};

double clampedFraction(double fraction)
{
    // std::clamp would hand NaN back unchanged, because comparisons with it are false.
    if (std::isnan(fraction))
        return 0;
    return std::clamp(fraction, 0.0, 1.0);
}

} // namespace

QString AudioPlayerService::fileTitle(const QString& path)
{
    // Empty sections are skipped, so "a/b/" gives "b" rather than an empty name.
    const QString name = path.section(QLatin1Char('/'), -1, -1, QString::SectionSkipEmpty);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // "kick.v2.wav" becomes "kick.v2"; ".wav" (dot at 0) and "kick" (dot at -1) stay whole.
    return dot > 0 ? name.left(dot) : name;
}

std::unique_ptr<PlaybackTimer> makeQtPlaybackTimer() { return std::make_unique<QtPlaybackTimer>(); }

struct AudioPlayerService::Snapshot {
    std::optional<QString> playingPath;
    bool isPlaying;
    double progress;
    double duration;
    double volume;
    QString error;
    std::optional<QString> errorPath;
    bool operator==(const Snapshot&) const = default;
};

AudioPlayerService& AudioPlayerService::shared()
{
    // Allocated once and never deleted, so no destructor runs during static teardown. The quit
    // hook is connected only if the application object exists at the first call.
    static AudioPlayerService* instance = [] {
        auto* player = new AudioPlayerService(AudioEngineFactory{});
        // Release the audio output while the application object and its event loop still exist.
        if (auto* app = QCoreApplication::instance())
            QObject::connect(app, &QCoreApplication::aboutToQuit, player, &AudioPlayerService::stop);
        return player;
    }();
    return *instance;
}

AudioPlayerService::AudioPlayerService(AudioEngineFactory openEngine, std::unique_ptr<PlaybackTimer> timer,
                                       QObject* parent)
    : QObject(parent), openEngine_(std::move(openEngine)), timer_(std::move(timer))
{
}

AudioPlayerService::~AudioPlayerService() { timer_->stop(); }

AudioPlayerService::Snapshot AudioPlayerService::snapshot() const
{
    return {playingPath_, isPlaying_, progress_, duration_, volume_, error_, errorPath_};
}

void AudioPlayerService::announceIfChanged(const Snapshot& before)
{
    if (!(snapshot() == before))
        Q_EMIT changed();
}

QString AudioPlayerService::title() const { return playingPath_ ? fileTitle(*playingPath_) : kNoTrack; }

void AudioPlayerService::setVolume(double volume)
{
    const Snapshot before = snapshot();
    // Kept even with no file loaded; toggle() applies it to the next engine.
    volume_ = volume;
    if (player_)
        player_->setVolume(float(volume));
    announceIfChanged(before);
}

void AudioPlayerService::toggle(const QString& path)
{
    // After another file failed to open, the earlier path and engine are still held, so toggling
    // that path resumes it. After stop() there is no engine, and the same path is opened anew.
    if (playingPath_ == path && player_) {
        togglePlayback();
        return;
    }
    const Snapshot before = snapshot();
    // Opened before the current engine is touched, so a failure leaves the old file loaded at its
    // position.
    auto next = openEngine_ ? openEngine_(path) : nullptr;
    if (!next) {
        // Keep what is heard in line with what the dock shows: the previous file is paused
        // rather than left sounding while `isPlaying` reads false.
        if (player_)
            player_->pause();
        timer_->stop();
        error_ = kOpenFailed;
        errorPath_ = path;
        isPlaying_ = false;
        announceIfChanged(before);
        return;
    }
    if (player_)
        player_->stop();
    player_ = std::move(next);
    playingPath_ = path;
    duration_ = player_->duration();
    // Must be reset before play(), which would otherwise rewind on the old file's progress.
    progress_ = 0;
    player_->setVolume(float(volume_));
    error_.clear();
    errorPath_.reset();
    play();
    announceIfChanged(before);
}

void AudioPlayerService::togglePlayback()
{
    const Snapshot before = snapshot();
    if (isPlaying_) {
        if (player_)
            player_->pause();
        isPlaying_ = false;
        timer_->stop();
    } else {
        play();
    }
    announceIfChanged(before);
}

void AudioPlayerService::play()
{
    if (!player_)
        return;
    // In a 200-second file this covers the last 0.2 seconds, and also a seek to the very end.
    if (progress_ >= kEndedProgress) {
        player_->setCurrentTime(0);
        progress_ = 0;
    }
    isPlaying_ = player_->play();
    // Scheduled even when the start was refused: the first tick then finds the file not playing.
    timer_->stop();
    timer_->start(tickInterval, [this] { tick(); });
}

void AudioPlayerService::tick()
{
    if (!player_)
        return;
    const double length = player_->duration();
    // Written as a negation so that NaN is turned away along with zero and negative lengths before
    // the division.
    if (!(length > 0))
        return;
    const Snapshot before = snapshot();
    progress_ = clampedFraction(player_->currentTime() / length);
    // Pausing through this class stops the timer, so an engine found not playing here is taken as
    // finished. Progress 1 replaces whatever position the engine reports and makes the next play()
    // rewind.
    if (!player_->isPlaying()) {
        isPlaying_ = false;
        progress_ = 1;
        timer_->stop();
    }
    announceIfChanged(before);
}

void AudioPlayerService::seek(double fraction)
{
    if (!player_)
        return;
    const Snapshot before = snapshot();
    const double clamped = clampedFraction(fraction);
    player_->setCurrentTime(clamped * player_->duration());
    progress_ = clamped;
    announceIfChanged(before);
}

void AudioPlayerService::skip(double seconds)
{
    // At progress 0.5 of 200 seconds, skipping 15 seeks to 0.575; at 0.02, skipping -10 gives
    // -0.03, which seek() clamps to 0.
    if (duration_ > 0)
        seek(progress_ + seconds / duration_);
}

void AudioPlayerService::stop()
{
    const Snapshot before = snapshot();
    if (player_)
        player_->stop();
    player_.reset();
    playingPath_.reset();
    isPlaying_ = false;
    progress_ = 0;
    duration_ = 0;
    timer_->stop();
    announceIfChanged(before);
}

} // namespace zd
