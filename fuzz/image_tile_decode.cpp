// Feeds arbitrary bytes to the picture reading every view goes through: the image loader's
// decoding of covers, avatars and thumbnails, the attachment previews, the drum-kit covers and
// the profile photo. What is fuzzed is our code around the decoders: the header's size and
// orientation, the estimate of what decoding would hold, the cut and the scale the decoder is
// asked for, and the in-memory fallbacks. No crash, nothing held past the allocation limit, a fill
// of exactly the asked size and a fit within its bound.
#include "ui/design/ImageLoader.h"
#include "ui/design/PictureReader.h"

#include <QGuiApplication>
#include <QImage>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

constexpr qint64 limit = qint64(zd::ui::PictureReader::allocationLimitMiB) * 1024 * 1024;

void checkFill(const QByteArray& bytes, const QSize& size)
{
    const QImage image = zd::ui::PictureReader::filling(bytes, size);
    if (!image.isNull() && (image.size() != size || image.sizeInBytes() > limit))
        std::abort();
}

void checkFit(const QImage& image, const QSize& bound)
{
    if (!image.isNull() && (image.width() > bound.width() || image.height() > bound.height() || image.sizeInBytes() > limit))
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static int argc = 1;
    static char name[] = "fuzz_image_tile_decode";
    static char* argv[] = { name, nullptr };
    static QGuiApplication* app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return new QGuiApplication(argc, argv);
    }();
    (void)app;

    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    constexpr int largest = zd::ui::ImageLoader::largestSide;
    checkFit(zd::ui::ImageLoader::decode(bytes), QSize(largest, largest));
    checkFit(zd::ui::PictureReader::fitting(bytes, QSize(48, 48)), QSize(48, 48));
    // The 48-point cover tile, a wide card, the avatar and one pixel.
    for (const QSize shape : { QSize(48, 48), QSize(300, 120), QSize(512, 512), QSize(1, 1) })
        checkFill(bytes, shape);
    // A shape of the input's own last two bytes, which the decoders leave alone after a picture's
    // end, so that mutation also explores the proportions of the cut.
    if (size >= 2)
        checkFill(bytes, QSize(1 + data[size - 1], 1 + data[size - 2]));
    return 0;
}
