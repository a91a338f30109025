#include "support/PictureFixtures.h"
#include "ui/design/PictureReader.h"

#include <QBuffer>
#include <QImageReader>
#include <QPainter>

#include <atomic>

#include <gtest/gtest.h>

using namespace zd::ui;

namespace {

QByteArray encoded(const QImage& image, const char* format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// Green in the centre part of `shape`'s proportions, red and blue where a fill cuts off.
QImage marked(const QSize& size, const QSize& shape)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::red);
    const QRect centre = PictureReader::centreCrop(size, shape);
    QPainter painter(&image);
    painter.fillRect(centre, Qt::green);
    if (centre.width() < size.width())
        painter.fillRect(centre.right() + 1, 0, size.width() - centre.right() - 1, size.height(), Qt::blue);
    else
        painter.fillRect(0, centre.bottom() + 1, size.width(), size.height() - centre.bottom() - 1, Qt::blue);
    return image;
}

bool greenish(const QColor& colour)
{
    return colour.green() > 180 && colour.red() < 80 && colour.blue() < 80;
}

// A JPEG with an Exif orientation of 6: stored on its side, shown turned a quarter to the right.
QByteArray turnedJpeg(const QImage& stored)
{
    const QByteArray jpeg = encoded(stored, "JPEG");
    QByteArray exif("Exif\0\0MM\0*\0\0\0\x08\0\x01\x01\x12\0\x03\0\0\0\x01\0\x06\0\0\0\0\0\0", 32);
    QByteArray segment("\xff\xe1", 2);
    segment.append(char(0)).append(char(exif.size() + 2)).append(exif);
    return jpeg.left(2) + segment + jpeg.mid(2);
}

} // namespace

TEST(PictureReader, TheCentreCropKeepsTheShapeAndAtLeastOnePixel)
{
    EXPECT_EQ(PictureReader::centreCrop({ 1200, 800 }, { 512, 512 }), QRect(200, 0, 800, 800));
    EXPECT_EQ(PictureReader::centreCrop({ 100, 300 }, { 1, 1 }), QRect(0, 100, 100, 100));
    EXPECT_EQ(PictureReader::centreCrop({ 1, 30000 }, { 220, 220 }), QRect(0, 14999, 1, 1));
    EXPECT_EQ(PictureReader::centreCrop({ 30000, 1 }, { 300, 120 }), QRect(14999, 0, 2, 1));
    EXPECT_EQ(PictureReader::centreCrop({ 640, 480 }, { 64, 48 }), QRect(0, 0, 640, 480));
    EXPECT_EQ(PictureReader::centreCrop({ 0, 10 }, { 5, 5 }), QRect());
}

// A fill is of exactly the asked size and shows only the centre part, whatever the format, the
// proportions, and whether it is scaled down or up.
TEST(PictureReader, AFillCutsTheCentreThenScales)
{
    const struct {
        QSize picture;
        QSize asked;
        const char* format;
    } cases[] = {
        { { 1200, 800 }, { 512, 512 }, "PNG" },  { { 100, 300 }, { 512, 512 }, "PNG" },
        { { 4000, 3000 }, { 220, 220 }, "JPEG" }, { { 3000, 4000 }, { 300, 120 }, "JPEG" },
        { { 1, 3000 }, { 220, 220 }, "PNG" },    { { 640, 480 }, { 48, 48 }, "BMP" },
        { { 900, 600 }, { 92, 92 }, "WEBP" },    { { 300, 450 }, { 92, 92 }, "TIFF" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.format) + " " + std::to_string(c.picture.width()) + "x" + std::to_string(c.picture.height())
                     + " to " + std::to_string(c.asked.width()) + "x" + std::to_string(c.asked.height()));
        const QByteArray bytes = encoded(marked(c.picture, c.asked), c.format);
        ASSERT_FALSE(bytes.isEmpty());
        const QImage filled = PictureReader::filling(bytes, c.asked);
        ASSERT_EQ(filled.size(), c.asked);
        const int w = c.asked.width() - 1;
        const int h = c.asked.height() - 1;
        for (const QPoint point : { QPoint(w / 2, h / 2), QPoint(w * 5 / 100, h / 2), QPoint(w * 95 / 100, h / 2),
                                    QPoint(w / 2, h * 5 / 100), QPoint(w / 2, h * 95 / 100) })
            EXPECT_TRUE(greenish(filled.pixelColor(point)))
                << point.x() << "," << point.y() << ": " << filled.pixelColor(point).name().toStdString();
    }
}

TEST(PictureReader, AFitKeepsTheProportionsAndNeverEnlarges)
{
    const QByteArray wide = encoded(marked({ 3000, 1000 }, { 3, 1 }), "JPEG");
    EXPECT_EQ(PictureReader::fitting(wide, { 2048, 2048 }).size(), QSize(2048, 682));
    EXPECT_EQ(PictureReader::fitting(wide, { 600, 600 }).size(), QSize(600, 200));
    const QByteArray small = encoded(marked({ 30, 20 }, { 3, 2 }), "PNG");
    EXPECT_EQ(PictureReader::fitting(small, { 2048, 2048 }).size(), QSize(30, 20));
    const QByteArray strip = encoded(marked({ 1, 3000 }, { 1, 3000 }), "PNG");
    EXPECT_EQ(PictureReader::fitting(strip, { 48, 48 }).size(), QSize(1, 48));
}

// The orientation tag is applied: the fit's bound and the fill's shape are the upright picture's.
TEST(PictureReader, ATurnedPhotoIsReadUpright)
{
    // Stored 400 by 200; shown 200 by 400, its stored left edge (red) on top.
    QImage stored(400, 200, QImage::Format_RGB32);
    stored.fill(Qt::green);
    QPainter(&stored).fillRect(0, 0, 50, 200, Qt::red);
    const QByteArray bytes = turnedJpeg(stored);
    EXPECT_EQ(PictureReader::fitting(bytes, { 4096, 4096 }).size(), QSize(200, 400));
    const QImage fitted = PictureReader::fitting(bytes, { 100, 100 });
    ASSERT_EQ(fitted.size(), QSize(50, 100));
    EXPECT_TRUE(greenish(fitted.pixelColor(25, 90)));
    EXPECT_EQ(PictureReader::filling(bytes, { 50, 100 }).size(), QSize(50, 100));
}

// A 48-megapixel JPEG is read at an eighth of its size; a picture of another format that big, or
// any picture whose header claims gigabytes, is refused before its decoder is asked.
TEST(PictureReader, WhatDecodingWouldHoldDecides)
{
    QImage camera(8000, 6000, QImage::Format_RGB888);
    camera.fill(Qt::green);
    const QByteArray jpeg = encoded(camera, "JPEG");
    camera = QImage();
    EXPECT_EQ(PictureReader::filling(jpeg, { 512, 512 }).size(), QSize(512, 512));
    EXPECT_EQ(PictureReader::fitting(jpeg, { 2048, 2048 }).size(), QSize(2048, 1536));

    QByteArray claiming = encoded(marked({ 8, 8 }, { 1, 1 }), "JPEG");
    const qsizetype frame = claiming.indexOf(QByteArray("\xff\xc0", 2));
    ASSERT_GT(frame, 0);
    claiming[frame + 5] = char(0xEA);  // 60000 by 60000: 3.6 gigapixels, 214 MiB even at an eighth
    claiming[frame + 6] = char(0x60);
    claiming[frame + 7] = char(0xEA);
    claiming[frame + 8] = char(0x60);
    EXPECT_TRUE(PictureReader::filling(claiming, { 48, 48 }).isNull());
    EXPECT_TRUE(PictureReader::fitting(claiming, { 48, 48 }).isNull());

    EXPECT_TRUE(PictureReader::filling(QByteArray("no picture"), { 48, 48 }).isNull());
    EXPECT_TRUE(PictureReader::filling(QByteArray(), { 48, 48 }).isNull());
    EXPECT_TRUE(PictureReader::filling(encoded(marked({ 8, 8 }, { 1, 1 }), "PNG"), { 0, 48 }).isNull());
}

// A progressive JPEG (or one whose colours come in scans of their own) makes libjpeg keep the
// coefficients of every block of the whole canvas, whatever scale it decodes at: a header of a few
// hundred bytes that claims a large one is refused before the decoder is asked (it took 45 seconds
// and 3 GB), while the same claim in a baseline file, decoded a row of blocks at a time at an
// eighth, still reads.
TEST(PictureReader, AProgressiveJpegIsBoundedByItsWholeCanvas)
{
    const struct {
        QSize claimed;
        bool progressive;
        bool grey;
        bool reads;
    } cases[] = {
        { { 40000, 40000 }, true, true, false },  // 3.2 GB of coefficients
        { { 20000, 20000 }, true, false, false },  // 1.2 GB
        { { 9000, 9000 }, true, false, false },    // 243 MB at 4:2:0
        { { 9000, 9000 }, false, false, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.claimed.width()) + (c.progressive ? " progressive" : " baseline"));
        const QByteArray bytes = zd::test::claimingJpeg(c.claimed, c.progressive, c.grey);
        ASSERT_FALSE(bytes.isEmpty());
        ASSERT_LT(bytes.size(), 1024);
        EXPECT_EQ(PictureReader::fitting(bytes, { 2048, 2048 }).isNull(), !c.reads);
        EXPECT_EQ(PictureReader::filling(bytes, { 512, 512 }).isNull(), !c.reads);
    }

    const QByteArray photo = zd::test::encodedPicture(marked({ 3000, 2000 }, { 1, 1 }), "JPEG", true);
    EXPECT_EQ(PictureReader::fitting(photo, { 2048, 2048 }).size(), QSize(2048, 1365));
    const QImage square = PictureReader::filling(photo, { 512, 512 });
    ASSERT_EQ(square.size(), QSize(512, 512));
    EXPECT_TRUE(greenish(square.pixelColor(256, 256)));
}

// An ordinary export of a format that is decoded whole: a 24-megapixel PNG of 16 bits a channel
// (183 MiB once decoded, 8 bytes a pixel) is read, its canvas converted in place rather than held
// twice.
TEST(PictureReader, ALargeSixteenBitPngIsRead)
{
    const QByteArray png = zd::test::deepPng({ 6000, 4000 }, QColor(40, 90, 200));
    ASSERT_LT(png.size(), 1024 * 1024);
    const QImage fitted = PictureReader::fitting(png, { 2048, 2048 });
    ASSERT_EQ(fitted.size(), QSize(2048, 1365));
    EXPECT_EQ(fitted.depth(), 32);
    EXPECT_EQ(fitted.pixelColor(1000, 600), QColor(40, 90, 200));
    const QImage filled = PictureReader::filling(png, { 512, 512 });
    ASSERT_EQ(filled.size(), QSize(512, 512));
    EXPECT_EQ(filled.pixelColor(256, 256), QColor(40, 90, 200));
}

TEST(PictureReader, ThePickerOffersWhatThePluginsRead)
{
    const QStringList suffixes = PictureReader::readableSuffixes();
    for (const char* expected : { "png", "jpg", "jpeg", "gif", "webp", "bmp", "tif", "tiff" })
        EXPECT_TRUE(suffixes.contains(QLatin1String(expected))) << expected << ": the distribution's image plugins read it";
    for (const QString& suffix : suffixes)
        EXPECT_TRUE(QImageReader::supportedImageFormats().contains(suffix.toLatin1())) << suffix.toStdString();
    EXPECT_TRUE(PictureReader::nameFilter().startsWith(QStringLiteral("Изображения (*.png *.jpg *.jpeg ")));
}

// A reading abandoned half-way (the program's end drops the pictures being read) hands its decoder
// no more bytes, so the decoder ends at its next read with nothing, however much of the picture is
// left; the same bytes read whole once nothing abandons them.
TEST(PictureReader, AnAbandonedReadingIsHandedNoMoreBytes)
{
    // Noise, so that the file stays large.
    QImage noise(1600, 1200, QImage::Format_RGB32);
    quint32 state = 12345;
    for (int y = 0; y < noise.height(); ++y) {
        auto* line = reinterpret_cast<quint32*>(noise.scanLine(y));
        for (int x = 0; x < noise.width(); ++x)
            line[x] = (state = state * 1664525u + 1013904223u) | 0xFF000000u;
    }
    constexpr qint64 abandonedAfter = 128 * 1024;
    for (const char* format : { "PNG", "JPEG", "BMP" }) {
        SCOPED_TRACE(format);
        const QByteArray bytes = zd::test::encodedPicture(noise, format);
        ASSERT_GT(bytes.size(), 8 * abandonedAfter);

        // Counts what the decoder was handed, and abandons the reading past abandonedAfter.
        class Abandoning : public QBuffer {
        public:
            Abandoning(const QByteArray& bytes, std::atomic<bool>& abandon)
                : abandon_(abandon)
            {
                setData(bytes);
                open(QIODevice::ReadOnly | QIODevice::Unbuffered);
            }
            qint64 handedOut = 0;

        protected:
            qint64 readData(char* data, qint64 maxSize) override
            {
                const qint64 read = QBuffer::readData(data, maxSize);
                handedOut += std::max<qint64>(read, 0);
                if (handedOut > abandonedAfter)
                    abandon_ = true;
                return read;
            }

        private:
            std::atomic<bool>& abandon_;
        };

        std::atomic<bool> abandon = false;
        {
            const PictureReader::AbandonWhen abandoning(abandon);
            Abandoning device(bytes, abandon);
            EXPECT_TRUE(PictureReader::fitting(device, { 2048, 2048 }).isNull());
            EXPECT_LT(device.handedOut, 2 * abandonedAfter) << "of " << bytes.size();
        }
        EXPECT_EQ(PictureReader::fitting(bytes, { 2048, 2048 }).size(), QSize(1600, 1200));
    }
}
