// Feeds arbitrary bytes to the picture reading every view goes through: the screening of the first
// bytes in the program, then the reading the picture decoding helper runs (the image loader's
// covers, avatars and thumbnails, the attachment previews, the drum-kit covers and the profile
// photo), here in process. What is fuzzed is our code around the decoders: the header's size and
// orientation, the estimate of what decoding would hold, the cut and the scale the decoder is
// asked for, and the in-memory fallbacks. No crash, nothing held past the allocation limit, a fill
// of exactly the asked size and a fit within its bound. A fault inside a system decoder found here
// ends only the helper in the program; its input joins the seeds. TIFFs are read through the
// helper itself, as in the program: the system's libtiff writes past a heap block on some (the
// seed libtiff-scanline-overflow.tiff), a fault of its own that would end every run here.
#include "ui/design/ImageLoader.h"
#include "ui/design/PictureDecoder.h"
#include "ui/design/PictureReader.h"

#include <QGuiApplication>
#include <QImage>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

constexpr qint64 limit = qint64(zd::ui::PictureReader::allocationLimitMiB) * 1024 * 1024;

bool throughHelper = false;
// Every input comes from one host outside, as a feed's pictures do.
const zd::ui::PictureDecoder::Origin outside
    = zd::ui::PictureDecoder::Origin::ofAddress(QUrl(QStringLiteral("https://pictures.example/")));

QImage fill(const QByteArray& bytes, const QSize& size)
{
    return throughHelper ? zd::ui::PictureDecoder::filling(bytes, size, outside) : zd::ui::PictureReader::filling(bytes, size);
}

QImage fit(const QByteArray& bytes, const QSize& bound)
{
    return throughHelper ? zd::ui::PictureDecoder::fitting(bytes, bound, outside) : zd::ui::PictureReader::fitting(bytes, bound);
}

void checkFill(const QByteArray& bytes, const QSize& size)
{
    const QImage image = fill(bytes, size);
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
        zd::ui::PictureDecoder::setProgram(QStringLiteral(ZD_PICTURE_DECODER_EXECUTABLE));
        // The helper is built with the sanitizers and runs several times slower; the side of the
        // program here is not, and would give it the release build's deadline.
        zd::ui::PictureDecoder::setDeadline(std::chrono::seconds(10));
        return new QGuiApplication(argc, argv);
    }();
    (void)app;

    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    constexpr int largest = zd::ui::ImageLoader::largestSide;
    // The program screens every picture before a helper sees it; the helper reads what passes.
    const std::optional<zd::ui::PictureReader::Screened> screened = zd::ui::PictureReader::screen(bytes);
    if (!screened)
        return 0;
    throughHelper = screened->format == "tiff";
    checkFit(fit(bytes, QSize(largest, largest)), QSize(largest, largest));
    checkFit(fit(bytes, QSize(48, 48)), QSize(48, 48));
    // The 48-point cover tile, a wide card, the avatar and one pixel.
    for (const QSize shape : { QSize(48, 48), QSize(300, 120), QSize(512, 512), QSize(1, 1) })
        checkFill(bytes, shape);
    // A shape of the input's own last two bytes, which the decoders leave alone after a picture's
    // end, so that mutation also explores the proportions of the cut.
    if (size >= 2)
        checkFill(bytes, QSize(1 + data[size - 1], 1 + data[size - 2]));
    return 0;
}
