/*
 * Writes test audio files by pushing generated samples through an FFmpeg encoder and muxer.
 * Samples are stored in a frame in the encoder's own layout, the frame is sent to the codec, and
 * the packets that come back are written to the container before the next chunk is built. One
 * Output holds all FFmpeg objects for a call, so they are released even when a step throws. A
 * missing encoder is reported as false; failures caught by check become exceptions.
 */
#include "audio_encoder.h"

#include "support/AudioFixtures.h"

#include <QFile>

#include <stdexcept>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
}

namespace zd::test {

namespace {

void check(int result, const char* what)
{
    if (result < 0)
        throw std::runtime_error(std::string("FFmpeg fixture: ") + what + " failed");
}

// Planar formats keep one buffer per channel, so the slot is just the index; interleaved ones
// share buffer 0, where channel 1 of stereo frame 5 lands in slot 5 * 2 + 1 = 11. The 16-bit value
// is scaled to the format: 16384 becomes 0.5 as float.
void putSample(AVFrame* frame, int index, int channel, int channels, qint16 value)
{
    const auto format = static_cast<AVSampleFormat>(frame->format);
    const bool planar = av_sample_fmt_is_planar(format);
    const int slot = planar ? index : index * channels + channel;
    uint8_t* base = frame->extended_data[planar ? channel : 0];
    switch (format) {
    case AV_SAMPLE_FMT_S16:
    case AV_SAMPLE_FMT_S16P: reinterpret_cast<int16_t*>(base)[slot] = value; break;
    case AV_SAMPLE_FMT_S32:
    case AV_SAMPLE_FMT_S32P: reinterpret_cast<int32_t*>(base)[slot] = int32_t(value) << 16; break;
    case AV_SAMPLE_FMT_FLT:
    case AV_SAMPLE_FMT_FLTP: reinterpret_cast<float*>(base)[slot] = value / 32768.0f; break;
    default: throw std::runtime_error("FFmpeg fixture: unexpected sample format");
    }
}

struct Output {
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    AVStream* stream = nullptr;
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    ~Output()
    {
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&codec);
        if (format) {
            // The file must be closed while the context still exists, because freeing the context
            // does not close pb. The stream belongs to the context and goes with it.
            avio_closep(&format->pb);
            avformat_free_context(format);
        }
    }

    void drain()
    {
        while (avcodec_receive_packet(codec, packet) == 0) {
            // Writing the header may replace the stream's time base, so timestamps counted in
            // samples are converted here.
            av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
            packet->stream_index = stream->index;
            check(av_interleaved_write_frame(format, packet), "writing a packet");
        }
    }
};

} // namespace

bool encodeTone(const QString& path, const char* encoderName, int sampleRate, int channels, qint64 frames)
{
    const AVCodec* encoder = avcodec_find_encoder_by_name(encoderName);
    if (!encoder)
        return false;
    const QByteArray file = QFile::encodeName(path);
    Output out;
    check(avformat_alloc_output_context2(&out.format, nullptr, nullptr, file.constData()), "choosing the container");
    out.stream = avformat_new_stream(out.format, nullptr);
    out.codec = avcodec_alloc_context3(encoder);
    out.codec->sample_fmt = encoder->sample_fmts ? encoder->sample_fmts[0] : AV_SAMPLE_FMT_S16;
    out.codec->sample_rate = sampleRate;
    av_channel_layout_default(&out.codec->ch_layout, channels);
    out.codec->bit_rate = 128000;
    out.codec->time_base = AVRational{1, sampleRate};
    // Must be set before the codec opens, since the codec parameters copied into the stream then
    // carry the header data.
    if (out.format->oformat->flags & AVFMT_GLOBALHEADER)
        out.codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    check(avcodec_open2(out.codec, encoder, nullptr), "opening the encoder");
    check(avcodec_parameters_from_context(out.stream->codecpar, out.codec), "copying parameters");
    out.stream->time_base = out.codec->time_base;
    check(avio_open(&out.format->pb, file.constData(), AVIO_FLAG_WRITE), "opening the file");
    check(avformat_write_header(out.format, nullptr), "writing the header");

    // Encoders with a fixed frame size accept a shorter frame only as the last one; PCM reports 0
    // and takes 1024.
    const int chunk = out.codec->frame_size > 0 ? out.codec->frame_size : 1024;
    for (qint64 done = 0; done < frames;) {
        const int count = int(std::min<qint64>(chunk, frames - done));
        av_frame_unref(out.frame);
        out.frame->nb_samples = count;
        out.frame->format = out.codec->sample_fmt;
        out.frame->sample_rate = sampleRate;
        check(av_channel_layout_copy(&out.frame->ch_layout, &out.codec->ch_layout), "copying the layout");
        check(av_frame_get_buffer(out.frame, 0), "allocating a frame");
        for (int i = 0; i < count; ++i)
            for (int channel = 0; channel < channels; ++channel)
                putSample(out.frame, i, channel, channels, toneSample(done + i, channel, sampleRate));
        out.frame->pts = done;
        check(avcodec_send_frame(out.codec, out.frame), "encoding");
        out.drain();
        done += count;
    }
    // A null frame makes the encoder release the packets it still holds, which must be written
    // before the trailer.
    check(avcodec_send_frame(out.codec, nullptr), "flushing");
    out.drain();
    check(av_write_trailer(out.format), "writing the trailer");
    return true;
}

} // namespace zd::test
