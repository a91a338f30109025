#include "services/Cloud/CloudTransport.h"
#include "support/PictureFixtures.h"
#include "ui/design/ImageLoader.h"
#include "ui/design/PictureDecoder.h"
#include "ui/design/PictureDecoderWire.h"
#include "ui/design/PictureReader.h"
#include "ui/features/Community/CommunityKit.h"
#include "ui/features/Community/ProfilePhoto.h"
#include "ui/features/Music/DrumKitCovers.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <ostream>

using namespace zd;
using namespace zd::ui;

namespace zd::ui::PictureDecoder {

const char* told(Outcome outcome)
{
    switch (outcome) {
    case Outcome::Read: return "read";
    case Outcome::Refused: return "refused";
    case Outcome::OutOfTime: return "out of time";
    case Outcome::Failed: return "failed";
    }
    return "?";
}

void PrintTo(Outcome outcome, std::ostream* out)
{
    *out << told(outcome);
}

} // namespace zd::ui::PictureDecoder

namespace {

// Where the pictures come from: a host outside, and the account's server.
const QUrl outside(QStringLiteral("https://pictures.example/"));
const QString server = QStringLiteral("https://zadudozere.example");
const PictureDecoder::Origin outsideOrigin = PictureDecoder::Origin::ofAddress(outside);

QImage filled(const QSize& size, const QColor& colour)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

bool near(const QColor& seen, const QColor& expected)
{
    return std::abs(seen.red() - expected.red()) < 24 && std::abs(seen.green() - expected.green()) < 24
        && std::abs(seen.blue() - expected.blue()) < 24;
}

// Every way a picture from outside reaches the screen or the server, each through its own entry:
// a page's og:image, a credit's artwork, avatars and thumbnails (the image loader), chat and
// attachment previews, the profile photo (cut, encoded and uploaded) and a drum kit's cover file.
struct Path {
    const char* name;
    std::function<QImage(const QByteArray& bytes, const QString& fileName)> read;
};

std::vector<Path> everyPath(const QTemporaryDir& folder)
{
    return {
        { "the image loader", [](const QByteArray& bytes, const QString&) { return ImageLoader::decode(bytes, outside); } },
        { "a chat preview", [](const QByteArray& bytes, const QString&) { return community::previewPicture(bytes, server); } },
        { "the profile photo",
          [](const QByteArray& bytes, const QString&) {
              try {
                  return QImage::fromData(ProfilePhoto::prepare(bytes), "JPEG");
              } catch (const CloudError& error) {
                  EXPECT_EQ(error.message(), QStringLiteral("Не удалось прочитать фото"));
                  return QImage();
              }
          } },
        { "the kit cover",
          [&folder](const QByteArray& bytes, const QString& fileName) {
              QFile file(folder.filePath(fileName));
              EXPECT_TRUE(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
              file.close();
              return DrumKitCovers::filled(file.fileName(), QSize(220, 220));
          } },
    };
}

} // namespace

// Pictures from outside whose decoding would take minutes or gigabytes, or draw a local file, though
// each is small: refused before the decoder is asked, or read within bounds, on every path. A
// progressive JPEG repeating one scan makes libjpeg walk every block once a scan (200 scans took
// 7 to 10 seconds, 7,300 never ended); a GIF's LZW codes each stand for thousands of pixels, and
// the decoder went through all of them (125 seconds) though the frame was full after the first;
// SVG and SVGZ are offered by no dialog (an SVGZ of 1 MB inflated to 3.2 GB) and an SVG may draw
// a file named by its path, which the profile photo then uploaded. What the reader reads of a
// picture bounds its work: an SVG is refused on its first bytes, a GIF is read no further than
// its frame needs.
TEST(HostilePictures, AreRefusedOrReadWithinBoundsOnEveryPath)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString secret = folder.filePath(QStringLiteral("secret.png"));
    ASSERT_TRUE(filled(QSize(64, 64), Qt::red).save(secret));
    const QByteArray svg = test::svgDocument({ 10, 10 }, "<rect width=\"10\" height=\"10\" fill=\"red\"/>");

    constexpr qint64 unbounded = -1;
    const struct {
        const char* name;
        QByteArray bytes;
        const char* fileName;
        std::optional<QColor> shows;  // nothing: refused
        qint64 mostRead;              // of the picture's bytes, by the reader
    } cases[] = {
        { "a photo", test::encodedPicture(filled({ 600, 400 }, QColor(30, 160, 60)), "JPEG", true), "photo.jpg",
          QColor(30, 160, 60), unbounded },
        { "a progressive JPEG repeating one scan", test::repeatedScanJpeg({ 10000, 10000 }, 200), "cover.jpg",
          std::nullopt, unbounded },
        { "a GIF whose codes stand for thousands of pixels", test::lzwHeavyGif({ 64, 64 }, Qt::green, 9'500'000),
          "cover.gif", QColor(Qt::green), 64 * 1024 },
        { "an SVG", svg, "cover.svg", std::nullopt, 64 },
        { "an SVGZ named as a PNG", test::gzipped(svg), "cover.png", std::nullopt, 64 },
        { "an SVG naming a local file", test::svgNamingFile(secret), "cover.jpg", std::nullopt, 64 },
    };
    const std::vector<Path> paths = everyPath(folder);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.bytes.isEmpty());
        ASSERT_LT(c.bytes.size(), ImageLoader::maxBytes);
        for (const Path& path : paths) {
            SCOPED_TRACE(path.name);
            const QImage image = path.read(c.bytes, QString::fromLatin1(c.fileName));
            ASSERT_EQ(image.isNull(), !c.shows);
            if (c.shows) {
                const QColor centre = image.pixelColor(image.width() / 2, image.height() / 2);
                EXPECT_TRUE(near(centre, *c.shows)) << centre.name().toStdString();
            }
        }
        test::CountedBytes device(c.bytes);
        EXPECT_EQ(PictureReader::fitting(device, QSize(2048, 2048)).isNull(), !c.shows);
        if (c.mostRead != unbounded) {
            EXPECT_LE(device.handedOut, c.mostRead) << "of " << c.bytes.size() << " bytes";
        }
    }
}

// A decoder that crashes or never ends on a picture (a TIFF on which the system's libtiff writes
// past a heap block, found by the fuzz target; the helper's test markers for a crash and a loop)
// ends its helper, never the program: every path gets no picture ("Не удалось прочитать фото" for
// the profile photo), and the next picture reads on every path. The loop is ended by its helper at
// the deadline's CPU time (the program's wait on the wall clock is made long).
TEST(HostilePictures, ADecoderThatCrashesOrNeverEndsLeavesTheProgramRunning)
{
    const QByteArray hooks = qgetenv("ZADUDOZERE_TEST_HOOKS");
    qputenv("ZADUDOZERE_TEST_HOOKS", "1");
    PictureDecoder::setDeadline(std::chrono::milliseconds(500), 20);
    const auto restore = qScopeGuard([&hooks] {
        qputenv("ZADUDOZERE_TEST_HOOKS", hooks);
        PictureDecoder::setDeadline(std::nullopt);
    });
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QFile tiff(QStringLiteral(ZD_SOURCE_DIR "/fuzz/corpus/image_tile_decode/libtiff-scanline-overflow.tiff"));
    ASSERT_TRUE(tiff.open(QIODevice::ReadOnly));
    using Outcome = PictureDecoder::Outcome;
    const struct {
        const char* name;
        QByteArray bytes;
        const char* fileName;
        std::optional<Outcome> outcome;  // nothing: whatever the system's libtiff does
    } cases[] = {
        { "a TIFF that makes libtiff write past its buffer", tiff.readAll(), "cover.tiff", std::nullopt },
        { "a decoder that crashes", QByteArray(PictureDecoderWire::crashMarker), "cover.png", Outcome::Failed },
        { "a decoder that never ends", QByteArray(PictureDecoderWire::loopMarker), "cover.png", Outcome::OutOfTime },
    };
    const std::vector<Path> paths = everyPath(folder);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const Path& path : paths) {
            SCOPED_TRACE(path.name);
            EXPECT_TRUE(path.read(c.bytes, QString::fromLatin1(c.fileName)).isNull());
        }
        if (c.outcome) {
            EXPECT_EQ(PictureDecoder::read(c.bytes, PictureReader::Shape::Fit, QSize(64, 64), outsideOrigin).outcome, *c.outcome);
        }
    }
    PictureDecoder::setDeadline(std::nullopt);
    const QByteArray photo = test::encodedPicture(filled({ 300, 200 }, QColor(30, 160, 60)), "JPEG");
    for (const Path& path : paths) {
        SCOPED_TRACE(path.name);
        EXPECT_FALSE(path.read(photo, QStringLiteral("photo.jpg")).isNull());
    }
}

// Pictures within every bound that held a picture thread for seconds or took hundreds of
// megabytes (6.5 to 27 s in process): each is read or refused by its helper, or ended by the
// helper itself once it has spent the deadline's CPU time; never left to the program's wait on
// the wall clock, which the test makes long, so that a busy machine slows the pictures without
// standing in for the deadline. The times are printed for the reader.
TEST(HostilePictures, SlowPicturesAreReadOrRefusedWithinTheHelpersDeadline)
{
    PictureDecoder::setDeadline(std::nullopt, 20);
    const auto restore = qScopeGuard([] { PictureDecoder::setDeadline(std::nullopt); });
    using Outcome = PictureDecoder::Outcome;
    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        { "a progressive JPEG of 100 scans of one coefficient at 9800 by 9800",
          test::repeatedScanJpeg({ 9800, 9800 }, 100, 1) },
        { "a 1 by 1 GIF of clear codes", test::clearCodeGif({ 1, 1 }, 9'800'000) },
        { "a GIF of clear codes in a 4000 by 4000 frame", test::clearCodeGif({ 4000, 4000 }, 9'800'000) },
        { "a TIFF of 1.2 million strips", test::manyStripTiff(1'200'000) },
        { "an animated WebP of two frames at 5400 by 5400", test::animatedWebp({ 5400, 5400 }, 2) },
    };
    const QSize shown(ImageLoader::largestSide, ImageLoader::largestSide);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_LT(c.bytes.size(), ImageLoader::maxBytes);
        QElapsedTimer clock;
        clock.start();
        const PictureDecoder::Decoded decoded = PictureDecoder::read(c.bytes, PictureReader::Shape::Fit, shown, outsideOrigin);
        std::printf("%s: %s in %lld ms\n", c.name, PictureDecoder::told(decoded.outcome), static_cast<long long>(clock.elapsed()));
        EXPECT_NE(decoded.outcome, Outcome::Failed);
        EXPECT_EQ(decoded.image.isNull(), decoded.outcome != Outcome::Read);
    }
}
