#include "audio_encoder.h"
#include "support/AudioFixtures.h"

#include "platform/ffmpeg/AudioDecoder.h"
#include "platform/AudioFileProbe.h"
#include "platform/ffmpeg/FfmpegAudioEngine.h"

#include <QMediaDevices>
#include <QAudioDevice>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

using namespace zd;

namespace {

class AudioFiles : public ::testing::Test {
protected:
    QString path(const QString& name) const { return dir.filePath(name); }
    QTemporaryDir dir;
};

// A ramp that never repeats within a fixture, so a sample tells where it came from.
qint16 ramp(qint64 frame, int channel) { return qint16((frame * 3 + channel * 1000) % 30000); }

std::vector<float> readAll(AudioDecoder& decoder)
{
    std::vector<float> samples;
    std::vector<char> chunk(4096 * 4);  // an odd size on purpose: not a multiple of the file's frames
    for (qint64 got; (got = decoder.read(chunk.data(), 4093 * 4)) > 0;) {
        const auto* values = reinterpret_cast<const float*>(chunk.data());
        samples.insert(samples.end(), values, values + got / 4);
    }
    return samples;
}

QAudioFormat floatFormat(int rate, int channels)
{
    QAudioFormat format;
    format.setSampleRate(rate);
    format.setChannelCount(channels);
    format.setSampleFormat(QAudioFormat::Float);
    return format;
}

// One fixture of the tables below: a WAV written by hand (no encoder) or a tone through FFmpeg.
struct Fixture {
    const char* name;
    const char* encoder; // null: WAV written by hand
    int rate;
    int channels;
    qint64 frames;
};

// False, with the failure added, when this FFmpeg lacks the encoder.
bool make(const QString& file, const Fixture& fixture)
{
    if (!fixture.encoder) {
        test::writeWav(file, fixture.rate, fixture.frames, fixture.channels);
        return true;
    }
    if (test::encodeTone(file, fixture.encoder, fixture.rate, fixture.channels, fixture.frames))
        return true;
    ADD_FAILURE() << "this FFmpeg cannot encode " << fixture.encoder;
    return false;
}

} // namespace

// Every container a producer's library holds reads its length and rate; lossy codecs may add
// or drop a fraction of a frame of padding, so they get a tolerance.
TEST_F(AudioFiles, ProbeReadsLengthAndRateOfEachContainer)
{
    struct Case {
        Fixture fixture;
        double tolerance;     // seconds
    };
    const Case cases[] = {
        {{"tone.wav", nullptr, 48000, 1, 96000}, 0},
        {{"stereo.wav", nullptr, 44100, 2, 22050}, 0},
        {{"tone.flac", "flac", 44100, 2, 66150}, 0},
        {{"tone.m4a", "aac", 44100, 2, 66150}, 0.05},
        {{"tone.aiff", "pcm_s16be", 22050, 1, 33075}, 0},
        {{"tone.caf", "pcm_s16le", 48000, 2, 72000}, 0},
        {{"tone.mp3", "libmp3lame", 44100, 2, 66150}, 0.06},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixture.name);
        const QString file = path(QString::fromLatin1(c.fixture.name));
        if (!make(file, c.fixture))
            continue;
        const auto info = probeAudioFile(file);
        ASSERT_TRUE(info.has_value());
        EXPECT_EQ(info->sampleRate, c.fixture.rate);
        const double expected = double(c.fixture.frames) / c.fixture.rate;
        if (c.tolerance == 0) {
            EXPECT_EQ(info->frameCount, c.fixture.frames);
        }
        EXPECT_NEAR(info->seconds(), expected, c.tolerance + 1e-9);
    }
}

TEST_F(AudioFiles, FortyEightKilohertzWavOfNinetySixThousandFramesIsTwoSeconds)
{
    test::writeWav(path("beat.wav"), 48000, 96000);
    const auto info = probeAudioFile(path("beat.wav"));
    ASSERT_TRUE(info.has_value());
    EXPECT_DOUBLE_EQ(info->seconds(), 2.0);
}

// Files that are not audio fail at once. The playlist and concatenation files would make FFmpeg
// open the real WAV beside them if those containers were accepted.
TEST_F(AudioFiles, FilesThatAreNotAudioDoNotOpen)
{
    test::writeWav(path("real.wav"), 44100, 44100);
    struct Case {
        const char* name;
        QByteArray content;
    };
    const Case cases[] = {
        {"notes.wav", "это не звук, а просто текст\n"},
        {"empty.wav", ""},
        {"playlist.wav", "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1,\nreal.wav\n#EXT-X-ENDLIST\n"},
        {"list.wav", "ffconcat version 1.0\nfile 'real.wav'\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::writeText(path(QString::fromLatin1(c.name)), c.content);
        EXPECT_FALSE(probeAudioFile(path(QString::fromLatin1(c.name))).has_value());
        EXPECT_EQ(FfmpegAudioEngine::open(path(QString::fromLatin1(c.name))), nullptr);
    }
    EXPECT_FALSE(probeAudioFile(path("missing.wav")).has_value());
    EXPECT_EQ(FfmpegAudioEngine::open(path("missing.wav")), nullptr);
}

namespace {

// The frames a file really gives when played to its end: what its length should say.
qint64 playedFrames(const QString& file)
{
    const auto decoder = AudioDecoder::open(file);
    if (!decoder)
        return -1;
    const int rate = decoder->sampleRate();
    if (!decoder->setOutputFormat(floatFormat(rate, 1)))
        return -1;
    return qint64(readAll(*decoder).size());
}

void keepFirstBytes(const QString& file, qint64 bytes)
{
    QFile cut(file);
    ASSERT_TRUE(cut.resize(bytes)) << qPrintable(file);
}

} // namespace

// A download cut short keeps the header of the whole file: the length shown is what decodes.
// Small files are counted to their end; the large ones (over the 1 MiB counted whole, cut ones
// too) go through the check of their last seconds: healthy, cut before the point it seeks to,
// and cut after it; a cut one is then measured by seeking.
TEST_F(AudioFiles, ACutFileReportsTheLengthThatPlays)
{
    struct Case {
        Fixture fixture;
        double keep;      // the part of the file's bytes kept; 1: the whole file
        qint64 keepBytes; // or this many bytes
    };
    const Case cases[] = {
        {{"cut-1k.mp3", "libmp3lame", 44100, 2, 10 * 44100}, 0, 1024},
        {{"cut-half.mp3", "libmp3lame", 44100, 2, 10 * 44100}, 0.5, 0},
        {{"cut-half.flac", "flac", 44100, 2, 10 * 44100}, 0.5, 0},
        {{"cut-small.wav", nullptr, 44100, 2, 10 * 44100}, 0.3, 0},
        {{"long-whole.wav", nullptr, 44100, 2, 30 * 44100}, 1, 0},
        {{"long-cut.wav", nullptr, 44100, 2, 30 * 44100}, 0.8, 0},
        {{"long-cut-near-end.wav", nullptr, 44100, 2, 30 * 44100}, 0.9, 0},
        {{"long-cut.mp3", "libmp3lame", 44100, 2, 80 * 44100}, 0.85, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixture.name);
        const QString file = path(QString::fromLatin1(c.fixture.name));
        if (!make(file, c.fixture))
            continue;
        if (c.keep < 1)
            keepFirstBytes(file, c.keepBytes ? c.keepBytes : qint64(QFileInfo(file).size() * c.keep));
        const qint64 played = playedFrames(file);
        ASSERT_GE(played, 0);
        const auto info = probeAudioFile(file);
        ASSERT_TRUE(info.has_value());
        // Lossy codecs may differ by their padding, a frame or two.
        const int rate = c.fixture.rate;
        EXPECT_NEAR(double(info->frameCount), double(played), 0.06 * rate);
        if (c.keep < 1)
            EXPECT_LT(info->seconds(), 0.95 * double(c.fixture.frames) / rate);
        else
            EXPECT_EQ(info->frameCount, c.fixture.frames);
    }
}

TEST_F(AudioFiles, PathsWithCyrillicAndUrlLikeNamesAreFilePaths)
{
    QDir(dir.path()).mkpath("Биты/http:");
    const QString file = path("Биты/http:/Мой бит #1.wav");
    test::writeWav(file, 44100, 4410);
    const auto info = probeAudioFile(file);
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->frameCount, 4410);
}

TEST_F(AudioFiles, DecodesEveryFrameWithItsValue)
{
    test::writeWav(path("ramp.wav"), 48000, 96000, 1, ramp);
    auto decoder = AudioDecoder::open(path("ramp.wav"));
    ASSERT_NE(decoder, nullptr);
    ASSERT_TRUE(decoder->setOutputFormat(floatFormat(48000, 1)));
    const auto samples = readAll(*decoder);
    ASSERT_EQ(samples.size(), 96000u);
    for (qint64 frame : {0LL, 1LL, 4093LL, 50000LL, 95999LL})
        EXPECT_FLOAT_EQ(samples[size_t(frame)], ramp(frame, 0) / 32768.0f) << "frame " << frame;
    EXPECT_TRUE(decoder->atEnd());
    EXPECT_EQ(decoder->read(std::vector<char>(64).data(), 64), 0);
}

TEST_F(AudioFiles, SeekStartsAtTheExactFrame)
{
    test::writeWav(path("ramp.wav"), 48000, 96000, 2, ramp);
    auto decoder = AudioDecoder::open(path("ramp.wav"));
    ASSERT_NE(decoder, nullptr);
    ASSERT_TRUE(decoder->setOutputFormat(floatFormat(48000, 2)));
    struct Case {
        double seconds;
        qint64 firstFrame;
    };
    for (const Case c : {Case{1.0, 48000}, Case{0.25, 12000}, Case{0, 0}, Case{-3, 0}, Case{2.0, 96000}, Case{9, 96000}}) {
        SCOPED_TRACE(c.seconds);
        ASSERT_TRUE(decoder->seek(c.seconds));
        const auto samples = readAll(*decoder);
        ASSERT_EQ(qint64(samples.size()), (96000 - c.firstFrame) * 2);
        if (!samples.empty()) {
            EXPECT_FLOAT_EQ(samples[0], ramp(c.firstFrame, 0) / 32768.0f);
            EXPECT_FLOAT_EQ(samples[1], ramp(c.firstFrame, 1) / 32768.0f);
        }
    }
}

TEST_F(AudioFiles, ConvertsToTheOutputRateAndChannels)
{
    ASSERT_TRUE(test::encodeTone(path("tone.flac"), "flac", 48000, 1, 48000));
    auto decoder = AudioDecoder::open(path("tone.flac"));
    ASSERT_NE(decoder, nullptr);
    QAudioFormat format;
    format.setSampleRate(44100);
    format.setChannelCount(2);
    format.setSampleFormat(QAudioFormat::Int16);
    ASSERT_TRUE(decoder->setOutputFormat(format));
    qint64 frames = 0;
    std::vector<char> chunk(8192);
    for (qint64 got; (got = decoder->read(chunk.data(), qint64(chunk.size()))) > 0;)
        frames += got / 4;
    EXPECT_NEAR(double(frames), 44100.0, 64.0);
}

TEST_F(AudioFiles, EngineOpensWithLengthAndKeepsTimeWhileStopped)
{
    test::writeWav(path("beat.wav"), 48000, 96000);
    auto engine = FfmpegAudioEngine::open(path("beat.wav"));
    ASSERT_NE(engine, nullptr);
    EXPECT_DOUBLE_EQ(engine->duration(), 2.0);
    EXPECT_FALSE(engine->isPlaying());
    EXPECT_DOUBLE_EQ(engine->currentTime(), 0.0);
    engine->setCurrentTime(1.5);
    EXPECT_DOUBLE_EQ(engine->currentTime(), 1.5);
    engine->setCurrentTime(5);
    EXPECT_DOUBLE_EQ(engine->currentTime(), 2.0);
    engine->setCurrentTime(std::nan(""));
    EXPECT_DOUBLE_EQ(engine->currentTime(), 0.0);
}

// Without a sound device (CI, a headless machine) starting answers "not started" at once.
TEST_F(AudioFiles, EngineWithoutAudioDeviceDoesNotStart)
{
    if (!QMediaDevices::defaultAudioOutput().isNull())
        GTEST_SKIP() << "this machine has an audio output";
    test::writeWav(path("beat.wav"), 48000, 96000);
    auto engine = FfmpegAudioEngine::open(path("beat.wav"));
    ASSERT_NE(engine, nullptr);
    engine->setVolume(0.5f);
    EXPECT_FALSE(engine->play());
    EXPECT_FALSE(engine->isPlaying());
    engine->setCurrentTime(1.0);
    EXPECT_FALSE(engine->isPlaying());
    EXPECT_DOUBLE_EQ(engine->currentTime(), 1.0);
    engine->pause();
    engine->stop();
    EXPECT_DOUBLE_EQ(engine->currentTime(), 1.0);
}
