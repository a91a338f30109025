#include "platform/ffmpeg/FfmpegAudioBackend.h"

#include "platform/ffmpeg/AudioDecoder.h"
#include "platform/ffmpeg/FfmpegAudioEngine.h"

namespace zd {

namespace {

std::optional<AudioFileInfo> probeWithDecoder(const QString& path)
{
    const auto decoder = AudioDecoder::open(path);
    if (!decoder)
        return std::nullopt;
    // The length a header states may be more than the file holds (a download cut short): what
    // the library shows is what plays.
    return AudioFileInfo{decoder->decodableFrameCount(), decoder->sampleRate()};
}

} // namespace

const AudioBackend& ffmpegAudioBackend()
{
    static const AudioBackend backend{&probeWithDecoder, &FfmpegAudioEngine::open};
    return backend;
}

} // namespace zd

extern "C" const zd::AudioBackend* zd_audio_backend()
{
    return &zd::ffmpegAudioBackend();
}
