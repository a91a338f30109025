#pragma once

#include <QString>

#include <functional>

namespace zd::test {

// Value of one 16-bit sample (frame, channel) of a fixture.
using SampleAt = std::function<qint16(qint64 frame, int channel)>;

// A quiet 440 Hz tone.
qint16 toneSample(qint64 frame, int channel, int sampleRate);

// Writes a 16-bit PCM WAV file by hand, so the fixture does not depend on the code under test.
void writeWav(const QString& path, int sampleRate, qint64 frames, int channels = 1, const SampleAt& sample = {});

// Writes text into a file (a file that only pretends to be audio).
void writeText(const QString& path, const QByteArray& text);

} // namespace zd::test
