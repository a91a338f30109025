#pragma once

#include <QAudioFormat>
#include <QString>

#include <memory>

namespace zd {

// Reads one local audio file (WAV, AIFF, MP3, FLAC, M4A, CAF) with FFmpeg and hands out
// interleaved PCM in the format the caller asks for.
class AudioDecoder {
public:
    // Null when the file cannot be read as audio: unknown or unsupported container, no audio
    // stream, no decoder, or a first frame that does not decode. Checking all of that here lets
    // a player fail at once instead of on the first play.
    static std::unique_ptr<AudioDecoder> open(const QString& path);
    ~AudioDecoder();

    AudioDecoder(const AudioDecoder&) = delete;
    AudioDecoder& operator=(const AudioDecoder&) = delete;

    int sampleRate() const;    // of the file
    int channelCount() const;  // of the file
    // Length in the file's sample frames, as the container states it (0 when it states nothing).
    qint64 frameCount() const;
    // The length that really decodes, for a file whose header may promise more than it holds (a
    // download cut short). A small file (up to 1 MiB) is decoded to its end and its frames
    // counted; a large one is checked for reaching its stated end by decoding its last seconds
    // (a long healthy import costs a seek), and one that ends short is measured by seeking for
    // the last time that decodes. Within half a second (or 2 %) of the stated length the stated
    // one is given. Leaves the decoder at an unknown position:
    // for probing, not for a decoder that then plays.
    qint64 decodableFrameCount();
    double duration() const;   // seconds

    // Chooses the PCM that read() produces (resampled and remixed as needed). Drops what was
    // decoded but not yet read, so follow it with seek() to keep the position. False when the
    // format cannot be produced.
    bool setOutputFormat(const QAudioFormat& format);
    QAudioFormat outputFormat() const;

    // Fills up to maxBytes (whole frames) and returns the bytes written; 0 once the file has ended.
    qint64 read(char* data, qint64 maxBytes);
    bool atEnd() const;
    // Moves to a time in seconds, clamped to the file; output starts at that sample.
    bool seek(double seconds);

    struct State;

private:
    explicit AudioDecoder(std::unique_ptr<State> state);
    bool decodeMore();
    // Whether decoding the last seconds shows the stream ending short of its stated length.
    bool endIsShort(double statedSeconds, double toleranceSeconds);
    double endBySeeking(double statedSeconds);
    bool decodesAt(double seconds);
    double frameEnd() const;
    double furthestEnd();
    qint64 countFramesToEnd();

    std::unique_ptr<State> d;
};

} // namespace zd
