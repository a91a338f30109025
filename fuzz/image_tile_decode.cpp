// Feeds arbitrary bytes to the image loader's decoding, as a cover or an avatar arrives from
// another site, and cuts what decodes into the 48-point cover tile. No crash, no picture larger
// than the allocation limit lets through, and a tile of exactly the asked size.
#include "ui/design/ImageLoader.h"

#include <QGuiApplication>
#include <QImage>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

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
    const QImage image = zd::ui::ImageLoader::decode(bytes);
    if (image.isNull())
        return 0;
    constexpr qint64 limit = qint64(zd::ui::ImageLoader::allocationLimitMiB) * 1024 * 1024;
    if (image.sizeInBytes() > limit)
        std::abort();
    constexpr int side = 48;
    const QImage filled = image.scaled(side, side, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    const QImage tile = filled.copy((filled.width() - side) / 2, (filled.height() - side) / 2, side, side);
    if (tile.size() != QSize(side, side))
        std::abort();
    return 0;
}
