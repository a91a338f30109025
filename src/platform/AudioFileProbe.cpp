#include "platform/AudioFileProbe.h"

#include "platform/AudioDecoder.h"

namespace zd {

std::optional<AudioFileInfo> probeAudioFile(const QString& path)
{
    const auto decoder = AudioDecoder::open(path);
    if (!decoder)
        return std::nullopt;
    return AudioFileInfo{decoder->frameCount(), decoder->sampleRate()};
}

} // namespace zd
