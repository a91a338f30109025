/*
 * Writes WAV and text files for tests, replacing what the path held and throwing
 * std::runtime_error if it cannot be opened, with WAV samples taken from the caller's function or,
 * when that is empty, from the built-in tone.
 */
#include "AudioFixtures.h"

#include <QDataStream>
#include <QFile>

#include <cmath>
#include <numbers>
#include <stdexcept>

namespace zd::test {

qint16 toneSample(qint64 frame, int channel, int sampleRate)
{
    // Each channel is shifted by one radian, so channels of the same frame differ: frame 0 gives 0
    // on channel 0 and 3366 on channel 1.
    const double phase = 2 * std::numbers::pi * 440.0 * double(frame) / sampleRate;
    return qint16(std::lround(4000 * std::sin(phase + channel)));
}

void writeWav(const QString& path, int sampleRate, qint64 frames, int channels, const SampleAt& sample)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw std::runtime_error("cannot write " + path.toStdString());
    const quint32 dataBytes = quint32(frames * channels * 2);
    QDataStream out(&file);
    // WAV numbers are stored low byte first, while QDataStream defaults to big-endian.
    out.setByteOrder(QDataStream::LittleEndian);
    out.writeRawData("RIFF", 4);
    // Counts the bytes after this field: 36 of header plus the samples.
    out << quint32(36 + dataBytes);
    out.writeRawData("WAVEfmt ", 8);
    out << quint32(16) << quint16(1) << quint16(channels) << quint32(sampleRate)
        << quint32(sampleRate * channels * 2) << quint16(channels * 2) << quint16(16);
    out.writeRawData("data", 4);
    out << dataBytes;
    for (qint64 frame = 0; frame < frames; ++frame)
        for (int channel = 0; channel < channels; ++channel)
            out << (sample ? sample(frame, channel) : toneSample(frame, channel, sampleRate));
}

void writeText(const QString& path, const QByteArray& text)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(text) != text.size())
        throw std::runtime_error("cannot write " + path.toStdString());
}

} // namespace zd::test
