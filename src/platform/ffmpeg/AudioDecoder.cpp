#include "platform/ffmpeg/AudioDecoder.h"

#include <QFile>

#include <algorithm>
#include <cstring>
#include <cmath>
#include <mutex>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

namespace zd {

namespace {

// Only plain audio containers: playlist or concatenation demuxers would let a file's content
// make FFmpeg open other files or network addresses.
constexpr const char* allowedContainers = "wav,w64,aiff,mp3,flac,mov,caf";

void quietFfmpegOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_level(AV_LOG_QUIET); });
}

AVSampleFormat toAvFormat(QAudioFormat::SampleFormat format)
{
    switch (format) {
    case QAudioFormat::UInt8: return AV_SAMPLE_FMT_U8;
    case QAudioFormat::Int16: return AV_SAMPLE_FMT_S16;
    case QAudioFormat::Int32: return AV_SAMPLE_FMT_S32;
    case QAudioFormat::Float: return AV_SAMPLE_FMT_FLT;
    default: return AV_SAMPLE_FMT_NONE;
    }
}

// WAV files without a channel mask report an unordered layout, which the resampler cannot mix.
AVChannelLayout usableLayout(const AVChannelLayout& layout)
{
    AVChannelLayout result{};
    if (layout.order == AV_CHANNEL_ORDER_UNSPEC || av_channel_layout_check(&layout) == 0)
        av_channel_layout_default(&result, std::max(1, layout.nb_channels));
    else
        av_channel_layout_copy(&result, &layout);
    return result;
}

struct InputShape {
    int format = -1;
    int rate = 0;
    AVChannelLayout layout{};
    bool operator==(const InputShape& other) const
    {
        return format == other.format && rate == other.rate
            && av_channel_layout_compare(&layout, &other.layout) == 0;
    }
};

} // namespace

struct AudioDecoder::State {
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    AVStream* stream = nullptr;
    int streamIndex = -1;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    AVFrame* held = nullptr;  // the frame decoded by open(), not yet converted
    SwrContext* resampler = nullptr;
    InputShape resamplerInput;

    QAudioFormat output;
    QByteArray pending;  // converted PCM not yet read
    qsizetype pendingOffset = 0;
    qint64 discardFrames = 0;  // output frames to drop before the seek target
    double seekTarget = -1;    // seconds; frames ending before it are dropped
    bool inputEnded = false;   // demuxer exhausted and decoder told so
    bool ended = false;        // decoder has nothing more
    qint64 frameCount = 0;

    ~State()
    {
        swr_free(&resampler);
        av_channel_layout_uninit(&resamplerInput.layout);
        av_frame_free(&held);
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&codec);
        avformat_close_input(&format);
    }

    double streamStart() const
    {
        return stream->start_time == AV_NOPTS_VALUE ? 0.0 : stream->start_time * av_q2d(stream->time_base);
    }

    int outputBytesPerFrame() const { return output.bytesPerFrame(); }

    // One decoded frame, or false at the end (errors in the middle of a file end it too).
    bool receiveFrame(AVFrame* target)
    {
        for (;;) {
            const int received = avcodec_receive_frame(codec, target);
            if (received == 0)
                return true;
            if (received != AVERROR(EAGAIN)) {
                ended = true;
                return false;
            }
            if (inputEnded) {
                ended = true;
                return false;
            }
            if (av_read_frame(format, packet) < 0) {
                avcodec_send_packet(codec, nullptr);
                inputEnded = true;
                continue;
            }
            if (packet->stream_index == streamIndex)
                avcodec_send_packet(codec, packet);  // a damaged packet is skipped, not fatal
            av_packet_unref(packet);
        }
    }

    bool prepareResampler(const AVFrame* input)
    {
        InputShape shape;
        shape.format = input->format;
        shape.rate = input->sample_rate;
        shape.layout = usableLayout(input->ch_layout);
        if (resampler && shape == resamplerInput) {
            av_channel_layout_uninit(&shape.layout);
            return true;
        }
        swr_free(&resampler);
        av_channel_layout_uninit(&resamplerInput.layout);
        resamplerInput = shape;

        AVChannelLayout outLayout{};
        av_channel_layout_default(&outLayout, output.channelCount());
        const int made = swr_alloc_set_opts2(&resampler, &outLayout, toAvFormat(output.sampleFormat()),
                                             output.sampleRate(), &resamplerInput.layout,
                                             static_cast<AVSampleFormat>(resamplerInput.format),
                                             resamplerInput.rate, 0, nullptr);
        av_channel_layout_uninit(&outLayout);
        if (made < 0 || swr_init(resampler) < 0) {
            swr_free(&resampler);
            return false;
        }
        return true;
    }

    // Output frames of a decoded frame that lie before the seek target.
    qint64 framesBeforeTarget(const AVFrame* input)
    {
        if (seekTarget < 0)
            return 0;
        const double target = seekTarget;
        const int64_t stamp = input->best_effort_timestamp;
        if (stamp == AV_NOPTS_VALUE || input->sample_rate <= 0) {
            seekTarget = -1;
            return 0;
        }
        const double start = stamp * av_q2d(stream->time_base) - streamStart();
        const double end = start + double(input->nb_samples) / input->sample_rate;
        if (end <= target)
            return -1;  // the whole frame lies before the target
        seekTarget = -1;
        return std::max<qint64>(0, std::llround((target - start) * output.sampleRate()));
    }

    void appendConverted(const uint8_t** input, int inputSamples)
    {
        const int room = swr_get_out_samples(resampler, inputSamples);
        if (room <= 0)
            return;
        const int bytesPerFrame = outputBytesPerFrame();
        const qsizetype before = pending.size();
        pending.resize(before + qsizetype(room) * bytesPerFrame);
        uint8_t* out = reinterpret_cast<uint8_t*>(pending.data() + before);
        const int converted = swr_convert(resampler, &out, room, input, inputSamples);
        pending.resize(before + qsizetype(std::max(converted, 0)) * bytesPerFrame);
    }

    void convert(const AVFrame* input)
    {
        const qint64 skip = framesBeforeTarget(input);
        if (skip < 0 || !prepareResampler(input))
            return;
        discardFrames += skip;
        appendConverted(const_cast<const uint8_t**>(input->extended_data), input->nb_samples);
    }

    void flushResampler()
    {
        if (resampler)
            appendConverted(nullptr, 0);
    }

    void dropDiscarded()
    {
        if (discardFrames <= 0)
            return;
        const qint64 available = (pending.size() - pendingOffset) / outputBytesPerFrame();
        const qint64 dropped = std::min(available, discardFrames);
        pendingOffset += dropped * outputBytesPerFrame();
        discardFrames -= dropped;
    }

    qsizetype pendingBytes() const { return pending.size() - pendingOffset; }

    void clearPending()
    {
        pending.clear();
        pendingOffset = 0;
        discardFrames = 0;
    }
};

namespace {

qint64 statedFrameCount(const AVFormatContext* format, const AVStream* stream, int rate)
{
    if (rate <= 0)
        return 0;
    if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0)
        return av_rescale_q(stream->duration, stream->time_base, AVRational{1, rate});
    if (format->duration != AV_NOPTS_VALUE && format->duration > 0)
        return av_rescale(format->duration, rate, AV_TIME_BASE);
    return 0;
}

AVFormatContext* openContainer(const QString& path)
{
    AVFormatContext* format = avformat_alloc_context();
    if (!format)
        return nullptr;
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    av_dict_set(&options, "format_whitelist", allowedContainers, 0);
    // "file:" keeps a path that looks like a URL or a protocol prefix a plain path.
    const QByteArray url = "file:" + QFile::encodeName(path);
    const int opened = avformat_open_input(&format, url.constData(), nullptr, &options);
    av_dict_free(&options);
    if (opened < 0)
        return nullptr;  // avformat_open_input frees the context on failure
    if (avformat_find_stream_info(format, nullptr) < 0) {
        avformat_close_input(&format);
        return nullptr;
    }
    return format;
}

} // namespace

AudioDecoder::AudioDecoder(std::unique_ptr<State> state) : d(std::move(state)) { }

AudioDecoder::~AudioDecoder() = default;

std::unique_ptr<AudioDecoder> AudioDecoder::open(const QString& path)
{
    quietFfmpegOnce();
    auto state = std::make_unique<State>();
    state->format = openContainer(path);
    if (!state->format)
        return nullptr;

    const AVCodec* codec = nullptr;
    state->streamIndex = av_find_best_stream(state->format, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
    if (state->streamIndex < 0 || !codec)
        return nullptr;
    state->stream = state->format->streams[state->streamIndex];
    state->codec = avcodec_alloc_context3(codec);
    if (!state->codec || avcodec_parameters_to_context(state->codec, state->stream->codecpar) < 0
        || avcodec_open2(state->codec, codec, nullptr) < 0)
        return nullptr;
    if (state->codec->sample_rate <= 0 || state->codec->ch_layout.nb_channels <= 0)
        return nullptr;

    state->packet = av_packet_alloc();
    state->frame = av_frame_alloc();
    state->held = av_frame_alloc();
    if (!state->packet || !state->frame || !state->held || !state->receiveFrame(state->held))
        return nullptr;

    state->frameCount = statedFrameCount(state->format, state->stream, state->codec->sample_rate);
    state->output.setSampleRate(state->codec->sample_rate);
    state->output.setChannelCount(std::min(state->codec->ch_layout.nb_channels, 2));
    state->output.setSampleFormat(QAudioFormat::Float);
    return std::unique_ptr<AudioDecoder>(new AudioDecoder(std::move(state)));
}

namespace {

// A file up to this size is decoded whole to measure it: a minute of MP3, some tens of
// milliseconds.
constexpr int64_t wholeDecodeBytes = 1024 * 1024;
// How much of a larger file's end is decoded to see that it is there.
constexpr double tailSeconds = 5.0;
// How far before its target a seek may land and still be taken as a seek there.
constexpr double seekSlackSeconds = 0.5;
// The most a tail check decodes before it gives up on a seek that landed far from the end.
constexpr double tailBudgetSeconds = 60.0;

} // namespace

qint64 AudioDecoder::decodableFrameCount()
{
    const qint64 stated = d->frameCount;
    const int rate = sampleRate();
    const int64_t fileBytes = d->format->pb ? avio_size(d->format->pb) : -1;
    const bool small = fileBytes >= 0 && fileBytes <= wholeDecodeBytes;
    if (stated <= 0 && !small)
        return stated; // nothing stated, and too long to count here
    const qint64 tolerance = std::max<qint64>(rate / 2, stated / 50);
    if (!small) {
        const double statedSeconds = double(stated) / rate;
        if (!endIsShort(statedSeconds, double(tolerance) / rate))
            return stated;
        const double end = endBySeeking(statedSeconds);
        return end >= statedSeconds - double(tolerance) / rate ? stated : std::llround(end * rate);
    }
    const qint64 counted = countFramesToEnd();
    return stated > 0 && counted >= stated - tolerance ? stated : counted;
}

// The end of a frame just decoded, in seconds from the stream's start; -1 without a time stamp.
double AudioDecoder::frameEnd() const
{
    const AVFrame* frame = d->frame;
    if (frame->sample_rate <= 0 || frame->best_effort_timestamp == AV_NOPTS_VALUE)
        return -1;
    return frame->best_effort_timestamp * av_q2d(d->stream->time_base) - d->streamStart()
        + double(frame->nb_samples) / frame->sample_rate;
}

// Whether frames decode at a time: a seek there that finds no frame, or only one that ends
// before it (a seek past the data may land on the last frame), is past what the file holds.
bool AudioDecoder::decodesAt(double seconds)
{
    if (!seek(seconds) || !d->receiveFrame(d->frame))
        return false;
    const double end = frameEnd();
    av_frame_unref(d->frame);
    return end < 0 || end > seconds - seekSlackSeconds;
}

// Where a long file that ends short really ends, by halving the stretch between a time that
// decodes and one that does not, then decoding the little that is left: some twenty seeks,
// where counting a cut hour of MP3 frame by frame would hold the window for seconds.
double AudioDecoder::endBySeeking(double statedSeconds)
{
    double decodes = 0;
    double past = statedSeconds;
    for (int step = 0; step < 24 && past - decodes > 1.0; ++step) {
        const double middle = (decodes + past) / 2;
        (decodesAt(middle) ? decodes : past) = middle;
    }
    if (!seek(decodes))
        return decodes;
    return std::max(0.0, furthestEnd());
}

// Decodes on from where the decoder stands, within the budget; the latest frame end it reached.
double AudioDecoder::furthestEnd()
{
    double reached = -1;
    double decoded = 0;
    while (decoded < tailBudgetSeconds && d->receiveFrame(d->frame)) {
        if (d->frame->sample_rate > 0)
            decoded += double(d->frame->nb_samples) / d->frame->sample_rate;
        reached = std::max(reached, frameEnd());
        av_frame_unref(d->frame);
    }
    return reached;
}

bool AudioDecoder::endIsShort(double statedSeconds, double toleranceSeconds)
{
    if (!seek(std::max(0.0, statedSeconds - tailSeconds)))
        return true;
    const double reached = furthestEnd();
    // A seek that landed far before the end spends the budget without telling: the stated
    // length stands rather than decoding a long file whole.
    return d->ended && reached < statedSeconds - toleranceSeconds;
}

qint64 AudioDecoder::countFramesToEnd()
{
    qint64 counted = 0;
    if (d->held) {
        counted += d->held->nb_samples;
        av_frame_unref(d->held);
    }
    while (d->receiveFrame(d->frame)) {
        counted += d->frame->nb_samples;
        av_frame_unref(d->frame);
    }
    return counted;
}

int AudioDecoder::sampleRate() const { return d->codec->sample_rate; }

int AudioDecoder::channelCount() const { return d->codec->ch_layout.nb_channels; }

qint64 AudioDecoder::frameCount() const { return d->frameCount; }

double AudioDecoder::duration() const
{
    return sampleRate() > 0 ? double(d->frameCount) / sampleRate() : 0.0;
}

bool AudioDecoder::setOutputFormat(const QAudioFormat& format)
{
    if (!format.isValid() || toAvFormat(format.sampleFormat()) == AV_SAMPLE_FMT_NONE)
        return false;
    d->output = format;
    swr_free(&d->resampler);
    d->clearPending();
    return true;
}

QAudioFormat AudioDecoder::outputFormat() const { return d->output; }

bool AudioDecoder::decodeMore()
{
    if (d->held && d->held->nb_samples > 0) {
        d->convert(d->held);
        av_frame_unref(d->held);
        return true;
    }
    if (d->ended)
        return false;
    if (!d->receiveFrame(d->frame)) {
        d->flushResampler();
        return d->pendingBytes() > 0;
    }
    d->convert(d->frame);
    av_frame_unref(d->frame);
    return true;
}

qint64 AudioDecoder::read(char* data, qint64 maxBytes)
{
    const int bytesPerFrame = d->outputBytesPerFrame();
    const qint64 wanted = bytesPerFrame > 0 ? maxBytes / bytesPerFrame * bytesPerFrame : 0;
    qint64 written = 0;
    while (written < wanted) {
        d->dropDiscarded();
        if (d->pendingBytes() == 0) {
            d->clearPending();
            if (!decodeMore())
                break;
            continue;
        }
        const qint64 chunk = std::min<qint64>(wanted - written, d->pendingBytes());
        std::memcpy(data + written, d->pending.constData() + d->pendingOffset, size_t(chunk));
        d->pendingOffset += chunk;
        written += chunk;
    }
    return written;
}

bool AudioDecoder::atEnd() const
{
    return d->ended && d->pendingBytes() == 0 && !(d->held && d->held->nb_samples > 0);
}

bool AudioDecoder::seek(double seconds)
{
    if (!std::isfinite(seconds) || seconds < 0)
        seconds = 0;
    if (d->frameCount > 0)
        seconds = std::min(seconds, duration());
    const AVRational base = d->stream->time_base;
    int64_t stamp = int64_t(std::floor(seconds / av_q2d(base)));
    if (d->stream->start_time != AV_NOPTS_VALUE)
        stamp += d->stream->start_time;
    if (av_seek_frame(d->format, d->streamIndex, stamp, AVSEEK_FLAG_BACKWARD) < 0
        && av_seek_frame(d->format, -1, int64_t(seconds * AV_TIME_BASE), AVSEEK_FLAG_BACKWARD) < 0)
        return false;
    avcodec_flush_buffers(d->codec);
    av_frame_unref(d->held);
    swr_free(&d->resampler);
    d->clearPending();
    d->inputEnded = false;
    d->ended = false;
    d->seekTarget = seconds;
    return true;
}

} // namespace zd
