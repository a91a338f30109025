#include "ui/design/PictureReader.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>

#include <algorithm>
#include <array>
#include <optional>

namespace zd::ui::PictureReader {

namespace {

constexpr qint64 bytesPerPixel = 4;
constexpr qint64 allocationLimitBytes = qint64(allocationLimitMiB) * 1024 * 1024;
// Below this a cut is taken exactly; above it, it is moved onto the 8-pixel grid of JPEG's blocks
// (a change too small to see), which is what lets the decoder read the cut at a smaller scale.
constexpr int blockAlignedFrom = 512;

// How the decoder is asked: which part of the stored picture, and at what size.
struct Plan {
    std::optional<QRect> clip;  // in the stored picture's own pixels
    QSize scaled;               // the size read, before the orientation tag turns it
};

qint64 pixels(const QSize& size)
{
    return qint64(size.width()) * size.height();
}

QSize atLeastOnePixel(const QSize& size)
{
    return { std::max(size.width(), 1), std::max(size.height(), 1) };
}

QRect centred(const QSize& outer, const QSize& inner)
{
    return { (outer.width() - inner.width()) / 2, (outer.height() - inner.height()) / 2, inner.width(), inner.height() };
}

// The same cut moved onto JPEG's 8-pixel block grid, keeping its centre.
QRect alignedToBlocks(const QSize& picture, const QRect& cut)
{
    const QSize size(cut.width() & ~7, cut.height() & ~7);
    const QRect inside = centred(picture, size);
    return { inside.x() & ~7, inside.y() & ~7, size.width(), size.height() };
}

// The scale JPEG decodes at (1, 2, 4 or 8): the largest that still gives at least the asked size,
// and, for a cut, one that divides the cut's position and size evenly.
int jpegScale(const QSize& source, const std::optional<QRect>& clip, const QSize& scaled)
{
    const int factor = std::min(source.width() / std::max(scaled.width(), 1), source.height() / std::max(scaled.height(), 1));
    int scale = factor < 2 ? 1 : factor < 4 ? 2 : factor < 8 ? 4 : 8;
    while (clip && scale > 1
           && (clip->x() % scale != 0 || clip->y() % scale != 0 || clip->width() % scale != 0 || clip->height() % scale != 0))
        scale /= 2;
    return scale;
}

// What decoding by the plan holds at once: the decoded pixels (a JPEG's at its smaller scale,
// any other format's whole canvas, since its decoder reads it whole before cutting and scaling)
// and the picture it ends as.
qint64 heldBytes(const QByteArray& format, const QSize& stored, const Plan& plan)
{
    const QSize source = plan.clip ? plan.clip->size() : stored;
    qint64 decoded = pixels(stored);
    if (format == "jpeg") {
        const int scale = jpegScale(source, plan.clip, plan.scaled);
        decoded = pixels(QSize((source.width() + scale - 1) / scale, (source.height() + scale - 1) / scale));
    }
    return (decoded + pixels(plan.scaled)) * bytesPerPixel;
}

// Whether the picture is stored on its side: its orientation tag turns it by a quarter.
bool storedTurned(QImageReader& reader)
{
    return reader.transformation().testFlag(QImageIOHandler::TransformationRotate90);
}

Plan fittingPlan(const QSize& upright, const QSize& bound, bool turned)
{
    QSize shown = upright;
    if (upright.width() > bound.width() || upright.height() > bound.height())
        shown = atLeastOnePixel(upright.scaled(bound, Qt::KeepAspectRatio));
    return { std::nullopt, turned ? shown.transposed() : shown };
}

Plan fillingPlan(const QSize& stored, const QSize& size, bool turned, bool jpeg)
{
    const QSize shape = turned ? size.transposed() : size;
    QRect cut = centreCrop(stored, shape);
    if (jpeg && std::min(cut.width(), cut.height()) >= blockAlignedFrom)
        cut = alignedToBlocks(stored, cut);
    Plan plan { cut, shape };
    if (cut == QRect(QPoint(0, 0), stored))
        plan.clip.reset();
    return plan;
}

// The picture read whole, for a format whose header does not tell its size: under the limit, then
// brought to what was asked in memory.
QImage readWhole(QImageReader& reader)
{
    reader.setAllocationLimit(allocationLimitMiB);
    QImage image = reader.read();
    if (image.isNull() || image.sizeInBytes() > allocationLimitBytes)
        return {};
    return image;
}

QImage fitInMemory(const QImage& image, const QSize& bound)
{
    if (image.width() <= bound.width() && image.height() <= bound.height())
        return image;
    return image.scaled(atLeastOnePixel(image.size().scaled(bound, Qt::KeepAspectRatio)), Qt::IgnoreAspectRatio,
                        Qt::SmoothTransformation);
}

QImage fillInMemory(const QImage& image, const QSize& size)
{
    if (image.size() == size)
        return image;
    return image.copy(centreCrop(image.size(), size)).scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

enum class Shape { Fit, Fill };

QImage read(QIODevice& device, Shape shape, const QSize& size)
{
    if (size.isEmpty())
        return {};
    QImageReader reader(&device);
    reader.setAutoTransform(true);
    const QSize stored = reader.size();
    if (!stored.isValid() || stored.isEmpty()) {
        const QImage whole = readWhole(reader);
        if (whole.isNull())
            return {};
        return shape == Shape::Fit ? fitInMemory(whole, size) : fillInMemory(whole, size);
    }
    const bool turned = storedTurned(reader);
    const QByteArray format = reader.format();
    const Plan plan = shape == Shape::Fit ? fittingPlan(turned ? stored.transposed() : stored, size, turned)
                                          : fillingPlan(stored, size, turned, format == "jpeg");
    // Refused before the decoder is asked (which would otherwise complain about the limit).
    if (heldBytes(format, stored, plan) > allocationLimitBytes)
        return {};
    if (plan.clip)
        reader.setClipRect(*plan.clip);
    if (plan.scaled != (plan.clip ? plan.clip->size() : stored))
        reader.setScaledSize(plan.scaled);
    reader.setAllocationLimit(allocationLimitMiB);
    const QImage image = reader.read();
    if (image.isNull())
        return {};
    // A decoder that left out a cut or a scale still gives what was asked.
    return shape == Shape::Fit ? fitInMemory(image, size) : fillInMemory(image, size);
}

QImage readBytes(const QByteArray& bytes, Shape shape, const QSize& size)
{
    if (bytes.isEmpty())
        return {};
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    return read(buffer, shape, size);
}

} // namespace

QRect centreCrop(const QSize& picture, const QSize& shape)
{
    if (picture.isEmpty() || shape.isEmpty())
        return {};
    QSize cut = picture;
    // Compared crosswise, so no division loses the proportions.
    if (qint64(picture.width()) * shape.height() > qint64(picture.height()) * shape.width())
        cut.setWidth(int(qint64(picture.height()) * shape.width() / shape.height()));
    else
        cut.setHeight(int(qint64(picture.width()) * shape.height() / shape.width()));
    return centred(picture, atLeastOnePixel(cut));
}

QImage fitting(QIODevice& device, const QSize& bound)
{
    return read(device, Shape::Fit, bound);
}

QImage fitting(const QByteArray& bytes, const QSize& bound)
{
    return readBytes(bytes, Shape::Fit, bound);
}

QImage filling(QIODevice& device, const QSize& size)
{
    return read(device, Shape::Fill, size);
}

QImage filling(const QByteArray& bytes, const QSize& size)
{
    return readBytes(bytes, Shape::Fill, size);
}

QImage filling(const QString& path, const QSize& size)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return read(file, Shape::Fill, size);
}

QStringList readableSuffixes()
{
    // The picture formats people pick, in the order offered; one the installed plugins cannot read
    // (HEIC without its plugin) is left out rather than refused after the choice. The readers'
    // format names are these suffixes.
    static constexpr std::array<const char*, 11> offered { "png", "jpg",  "jpeg", "gif", "webp", "heic",
                                                           "heif", "avif", "bmp", "tif", "tiff" };
    const QList<QByteArray> readable = QImageReader::supportedImageFormats();
    QStringList suffixes;
    for (const char* suffix : offered) {
        if (readable.contains(QByteArray(suffix)))
            suffixes << QString::fromLatin1(suffix);
    }
    return suffixes;
}

QString nameFilter()
{
    QStringList patterns;
    for (const QString& suffix : readableSuffixes())
        patterns << QStringLiteral("*.") + suffix;
    return QStringLiteral("Изображения (") + patterns.join(u' ') + u')';
}

} // namespace zd::ui::PictureReader
