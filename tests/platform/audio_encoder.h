#pragma once

#include <QString>

namespace zd::test {

// Encodes a tone with FFmpeg into a file whose container follows its extension (".flac", ".m4a",
// ".aiff", ".caf", ".mp3"). Returns false when this FFmpeg build lacks the encoder.
bool encodeTone(const QString& path, const char* encoderName, int sampleRate, int channels, qint64 frames);

} // namespace zd::test
