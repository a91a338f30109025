/*
 * Plays one audio file by letting a Qt audio sink pull PCM from the decoder through a small
 * QIODevice. A sink exists only while output runs, so a set sink_ is itself the playing state.
 * Pausing, stopping and seeking tear the sink down and keep the time in position_; starting sets
 * the decoder's format, seeks it to position_ and builds a new sink.
 */
#include "platform/ffmpeg/FfmpegAudioEngine.h"

#include "platform/ffmpeg/AudioDecoder.h"

#include <QAudioDevice>
#include <QAudioSink>
#include <QIODevice>
#include <QMediaDevices>

#include <algorithm>
#include <cmath>

namespace zd {

// The sink's pull source: decodes on demand, so a long file is never held in memory whole.
class DecoderDevice : public QIODevice {
public:
    explicit DecoderDevice(AudioDecoder& decoder) : decoder_(decoder) { open(QIODevice::ReadOnly | QIODevice::Unbuffered); }
    bool isSequential() const override { return true; }
    bool atEnd() const override { return decoder_.atEnd(); }
    // A nominal second of PCM, not a measured amount: 384000 bytes for 48 kHz stereo float, and 0
    // once the decoder has ended.
    qint64 bytesAvailable() const override
    {
        return decoder_.atEnd() ? 0 : decoder_.outputFormat().bytesForDuration(1'000'000);
    }

protected:
    qint64 readData(char* data, qint64 maxSize) override { return decoder_.read(data, maxSize); }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    AudioDecoder& decoder_;
};

namespace {

// Keeps the file's rate and at most two channels, trying float before 16-bit; if the device takes
// neither, its preferred format is used and the decoder resamples to it.
QAudioFormat outputFormatFor(const QAudioDevice& device, const AudioDecoder& decoder)
{
    QAudioFormat format;
    format.setSampleRate(decoder.sampleRate());
    format.setChannelCount(std::min(decoder.channelCount(), 2));
    for (const auto sampleFormat : {QAudioFormat::Float, QAudioFormat::Int16}) {
        format.setSampleFormat(sampleFormat);
        if (device.isFormatSupported(format))
            return format;
    }
    return device.preferredFormat();
}

} // namespace

// device_ refers to the decoder that decoder_ owns, so decoder_ must be declared first in the
// class.
FfmpegAudioEngine::FfmpegAudioEngine(std::unique_ptr<AudioDecoder> decoder)
    : decoder_(std::move(decoder)), device_(std::make_unique<DecoderDevice>(*decoder_))
{
    finishTimer_.setSingleShot(true);
    connect(&finishTimer_, &QTimer::timeout, this, &FfmpegAudioEngine::finishPlayback);
}

FfmpegAudioEngine::~FfmpegAudioEngine() { releaseOutput(); }

std::unique_ptr<AudioEngine> FfmpegAudioEngine::open(const QString& path)
{
    auto decoder = AudioDecoder::open(path);
    if (!decoder)
        return nullptr;
    return std::unique_ptr<AudioEngine>(new FfmpegAudioEngine(std::move(decoder)));
}

bool FfmpegAudioEngine::play()
{
    if (sink_)
        return true;
    return startOutput();
}

bool FfmpegAudioEngine::startOutput()
{
    // No device (a machine without sound, CI): answer at once rather than wait on a server.
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    if (device.isNull())
        return false;
    // The seek must come second, since setting the format drops PCM already converted.
    if (!decoder_->setOutputFormat(outputFormatFor(device, *decoder_)) || !decoder_->seek(position_))
        return false;

    sink_ = new QAudioSink(device, decoder_->outputFormat());
    sink_->setVolume(volume_);
    connect(sink_, &QAudioSink::stateChanged, this, &FfmpegAudioEngine::onSinkState);
    outputStart_ = position_;
    sink_->start(device_.get());
    // start() may report a stop at once through onSinkState, which clears sink_, hence the null
    // test first.
    if (!sink_ || sink_->error() != QAudio::NoError || sink_->state() == QAudio::StoppedState) {
        releaseOutput();
        return false;
    }
    return true;
}

void FfmpegAudioEngine::releaseOutput()
{
    finishTimer_.stop();
    if (!sink_)
        return;
    // Clearing sink_ and disconnecting before stop() keeps its state change from re-entering
    // onSinkState. Deletion is deferred because this can run inside the sink's own signal.
    QAudioSink* sink = std::exchange(sink_, nullptr);
    disconnect(sink, nullptr, this, nullptr);
    sink->stop();
    sink->deleteLater();
}

void FfmpegAudioEngine::holdPosition()
{
    // Read before the release: without a sink, currentTime() gives the old position_.
    position_ = currentTime();
    releaseOutput();
}

void FfmpegAudioEngine::pause() { holdPosition(); }

void FfmpegAudioEngine::stop() { holdPosition(); }

double FfmpegAudioEngine::currentTime() const
{
    if (!sink_)
        return position_;
    // The sink counts from its own start: begun at 12.0 s with 1,500,000 µs processed, the time is
    // 13.5 s.
    const double played = outputStart_ + double(sink_->processedUSecs()) / 1e6;
    return std::clamp(played, 0.0, duration());
}

void FfmpegAudioEngine::setCurrentTime(double seconds)
{
    const double target = std::isfinite(seconds) ? std::clamp(seconds, 0.0, duration()) : 0.0;
    const bool running = sink_ != nullptr;
    releaseOutput();
    position_ = target;
    if (running)
        startOutput();
}

double FfmpegAudioEngine::duration() const { return decoder_->duration(); }

bool FfmpegAudioEngine::isPlaying() const { return sink_ != nullptr; }

void FfmpegAudioEngine::setVolume(float volume)
{
    volume_ = std::clamp(volume, 0.0f, 1.0f);
    if (sink_)
        sink_->setVolume(volume_);
}

void FfmpegAudioEngine::onSinkState(QAudio::State state)
{
    if (!sink_)
        return;
    if (state == QAudio::StoppedState) {
        // The device went away or refused the stream.
        holdPosition();
        return;
    }
    // Idle alone may be a passing shortage of data; only with the decoder at its end does it mean
    // the file is done.
    if (state == QAudio::IdleState && decoder_->atEnd() && !finishTimer_.isActive()) {
        // The decoder ran dry; what the sink still holds has yet to be heard.
        const QAudioFormat format = decoder_->outputFormat();
        const qint64 buffered = std::max<qint64>(0, sink_->bufferSize() - sink_->bytesFree());
        const qint64 bufferedMs = format.durationForBytes(qint32(buffered)) / 1000;
        // With 96000 bytes buffered at 48 kHz stereo float, 250 ms remain and the timer runs 300
        // ms.
        finishTimer_.start(int(std::clamp<qint64>(bufferedMs + 50, 50, 2000)));
    }
}

void FfmpegAudioEngine::finishPlayback()
{
    releaseOutput();
    position_ = duration();
}

} // namespace zd
