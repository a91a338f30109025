#pragma once

#include "platform/AudioEngine.h"

#include <QAudio>
#include <QObject>
#include <QTimer>

#include <memory>

class QAudioSink;

namespace zd {

class AudioDecoder;
class DecoderDevice;

// Plays one file: FFmpeg decodes it on demand into a QAudioSink on the default output device.
// Lives on the main thread; the sink pulls decoded PCM there as it needs it.
class FfmpegAudioEngine : public QObject, public AudioEngine {
    Q_OBJECT
public:
    // Null when the file cannot be decoded; no audio device is needed to open a file.
    static std::unique_ptr<AudioEngine> open(const QString& path);
    ~FfmpegAudioEngine() override;

    bool play() override;
    void pause() override;
    void stop() override;
    double currentTime() const override;
    void setCurrentTime(double seconds) override;
    double duration() const override;
    bool isPlaying() const override;
    void setVolume(float volume) override;

private:
    explicit FfmpegAudioEngine(std::unique_ptr<AudioDecoder> decoder);
    bool startOutput();
    void releaseOutput();
    void holdPosition();
    void onSinkState(QAudio::State state);
    void finishPlayback();

    std::unique_ptr<AudioDecoder> decoder_;
    std::unique_ptr<DecoderDevice> device_;
    QAudioSink* sink_ = nullptr;   // running output; deleted later, never inside its own signal
    double position_ = 0;          // seconds, while no output runs
    double outputStart_ = 0;       // file time at which the running output started
    float volume_ = 1.0f;
    QTimer finishTimer_;           // lets the sink's buffer play out after the decoder ran dry
};

} // namespace zd
