#pragma once

#include <QString>

#include <optional>

namespace zd {

struct AudioFileInfo {
    qint64 frameCount = 0;  // length in sample frames
    int sampleRate = 0;
    double seconds() const { return sampleRate > 0 ? double(frameCount) / sampleRate : 0.0; }
};

// Length and sample rate of an audio file; none when the file cannot be read as audio. The length
// is what decodes, not what a header promises: a download cut short reports what it holds.
std::optional<AudioFileInfo> probeAudioFile(const QString& path);

} // namespace zd
