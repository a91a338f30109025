#include "ui/design/PictureReader.h"

#include "ui/design/GifLayout.h"
#include "ui/design/JpegLayout.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QTransform>

#include <algorithm>
#include <array>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <condition_variable>
#include <mutex>
#include <optional>

namespace zd::ui::PictureReader {

namespace {

constexpr qint64 outputBytesPerPixel = 4;
constexpr qint64 allocationLimitBytes = qint64(allocationLimitMiB) * 1024 * 1024;
// Below this a cut is taken exactly; above it, it is moved onto the 8-pixel grid of JPEG's blocks
// (a change too small to see), which is what lets the decoder read the cut at a smaller scale.
constexpr int blockAlignedFrom = 512;

// The flag of the reading this thread was told to abandon (AbandonWhen), if any.
thread_local const std::atomic<bool>* abandonFlag = nullptr;

bool abandoned()
{
    return abandonFlag && abandonFlag->load(std::memory_order_relaxed);
}

// The picture's bytes as the decoders get them: from where the picture starts in the device it
// came in, never as a file (so no file name's suffix picks a plugin), and none at all once the
// reading is abandoned, so that any decoder ends at its next read.
class PictureSource : public QIODevice {
public:
    explicit PictureSource(QIODevice& inner)
        : inner_(inner)
        , start_(inner.pos())
    {
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }

    bool isSequential() const override { return false; }
    qint64 size() const override { return std::max<qint64>(inner_.size() - start_, 0); }

protected:
    qint64 readData(char* data, qint64 maxSize) override
    {
        if (abandoned() || !inner_.seek(start_ + pos()))
            return -1;
        return inner_.read(data, maxSize);
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QIODevice& inner_;
    const qint64 start_;
};

// What the pictures being read at once may hold together: what one may hold. A reading waits for
// room (on a picture thread, never the GUI thread) unless it is the only one, and gives up when it
// is abandoned meanwhile. Never destroyed: a reading abandoned at the program's end may still be
// giving its room back.
class Budget {
public:
    static Budget& shared()
    {
        static Budget* budget = new Budget;
        return *budget;
    }

    bool reserve(qint64 bytes)
    {
        std::unique_lock lock(mutex_);
        while (held_ > 0 && held_ + bytes > allocationLimitBytes) {
            if (abandoned())
                return false;
            room_.wait_for(lock, std::chrono::milliseconds(50));
        }
        held_ += bytes;
        return true;
    }

    void release(qint64 bytes)
    {
        {
            const std::lock_guard lock(mutex_);
            held_ -= bytes;
        }
        room_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable room_;
    qint64 held_ = 0;
};

// Room in the budget for one reading, given back when it ends.
class Reservation {
public:
    explicit Reservation(qint64 bytes)
        : bytes_(Budget::shared().reserve(bytes) ? bytes : -1)
    {
    }
    ~Reservation()
    {
        if (bytes_ >= 0)
            Budget::shared().release(bytes_);
    }
    Reservation(const Reservation&) = delete;
    Reservation& operator=(const Reservation&) = delete;

    explicit operator bool() const { return bytes_ >= 0; }

private:
    qint64 bytes_;
};

// `count` bytes of the picture from `start`, the device's position kept for the decoder.
QByteArray headerBytes(QIODevice& device, qint64 start, qint64 count)
{
    const qint64 position = device.pos();
    if (!device.seek(start))
        return {};
    QByteArray bytes = device.read(count);
    device.seek(position);
    return bytes;
}

// The format of an ISO media file (HEIF, AVIF) from the brands of its first box.
QByteArray isoMediaFormat(const QByteArray& head)
{
    const qsizetype boxEnd = std::min<qsizetype>(head.size(), qsizetype(quint8(head[2])) << 8 | quint8(head[3]));
    bool heif = false;
    for (qsizetype at = 8; at + 4 <= boxEnd; at += at == 8 ? 8 : 4) {
        const QByteArray brand = head.mid(at, 4);
        if (brand == "avif" || brand == "avis")
            return "avif";
        heif = heif || brand == "heic" || brand == "heix" || brand == "heim" || brand == "heis" || brand == "hevc"
            || brand == "hevx" || brand == "mif1" || brand == "msf1";
    }
    return heif ? "heif" : QByteArray();
}

// The raster format the first bytes are in, by the format's own signature: the formats a user may
// pick (PNG, JPEG, GIF, WebP, BMP, TIFF, HEIF, AVIF), else nothing. SVG (a text) and SVGZ (a gzip
// stream) have none of these, nor have the icon and text formats.
QByteArray signatureFormat(const QByteArray& head)
{
    if (head.startsWith("\x89PNG\r\n\x1a\n"))
        return "png";
    if (head.startsWith("\xff\xd8\xff"))
        return "jpeg";
    if (head.startsWith("GIF87a") || head.startsWith("GIF89a"))
        return "gif";
    if (head.startsWith("RIFF") && head.mid(8, 4) == "WEBP")
        return "webp";
    if (head.startsWith("BM"))
        return "bmp";
    if (head.startsWith(QByteArray("II*\0", 4)) || head.startsWith(QByteArray("MM\0*", 4)))
        return "tiff";
    if (head.size() >= 16 && head.mid(4, 4) == "ftyp")
        return isoMediaFormat(head);
    return {};
}

// The plugin format to read the picture as: its signature's, when an installed plugin reads it.
QByteArray readerFormat(QIODevice& device)
{
    const QByteArray head = headerBytes(device, 0, 64);
    const QByteArray format = signatureFormat(head);
    const QList<QByteArray> readable = QImageReader::supportedImageFormats();
    if (format == "heif" && !readable.contains(format) && readable.contains("heic"))
        return "heic";
    return readable.contains(format) ? format : QByteArray();
}

// How a format's decoder reads: at a reduced scale with a cut (JPEG), scaled row by row without a
// cut (8-bit PNG), or the whole canvas at once (every other format, and PNGs of 16 bits or
// interlaced), which is then cut and scaled in memory.
enum class Way { Reduced, RowScaled, Whole };

// What the header says about decoding a stored picture, before the decoder is asked.
struct Decoding {
    Way way = Way::Whole;
    qint64 canvasBytesPerPixel = outputBytesPerPixel;  // for Way::Whole
    qint64 fixedBytes = 0;  // held whatever the scale: a JPEG's coefficients, a file kept whole
};

// How the decoder is asked: which part of the stored picture, and at what size.
struct Plan {
    std::optional<QRect> clip;  // in the stored picture's own pixels
    QSize scaled;               // the size read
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


quint32 littleEndian32(const QByteArray& bytes, qsizetype at)
{
    return quint32(quint8(bytes[at])) | quint32(quint8(bytes[at + 1])) << 8 | quint32(quint8(bytes[at + 2])) << 16
        | quint32(quint8(bytes[at + 3])) << 24;
}

// Whether a WebP holds nothing but lossy colour data. Anything else (lossless data, an alpha
// plane, an animation) makes libwebp keep a whole canvas of its own beside the picture it hands
// over. The chunks are walked from the start (a plain file has one, an extended one a few).
bool plainLossyWebp(QIODevice& device)
{
    constexpr int chunksLooked = 32;
    qint64 at = 12;  // "RIFF", the size, "WEBP"
    bool lossy = false;
    for (int chunk = 0; chunk < chunksLooked; ++chunk) {
        const QByteArray header = headerBytes(device, at, 8);
        if (header.size() < 8)
            break;
        const QByteArray tag = header.left(4);
        if (tag == "VP8L" || tag == "ALPH" || tag == "ANIM" || tag == "ANMF")
            return false;
        if (tag == "VP8 ")
            lossy = true;
        at += 8 + ((qint64(littleEndian32(header, 4)) + 1) & ~qint64(1));
    }
    return lossy;
}

// A PNG row-scales only with samples of at most 8 bits and no interlacing; its header comes
// first in the file (signature, IHDR's length and name, width, height, bit depth, colour type,
// compression, filter, interlace).
bool rowScalablePng(QIODevice& device)
{
    const QByteArray header = headerBytes(device, 0, 29);
    return header.size() == 29 && quint8(header[24]) <= 8 && header[28] == 0;
}

std::optional<qint64> jpegCoefficientBytes(QIODevice& device)
{
    const qint64 position = device.pos();
    if (!device.seek(0))
        return std::nullopt;
    const std::optional<qint64> bytes = JpegLayout::wholeCoefficientBytes(device);
    device.seek(position);
    return bytes;
}

// Whether decoding the JPEG's scans stays within the work allowed, counted from its markers.
bool jpegWorkBounded(QIODevice& device)
{
    const std::optional<JpegLayout::ScanWork> work = JpegLayout::scanWork(device);
    return work && JpegLayout::bounded(*work);
}

// A decoder that reads the whole canvas at the depth it writes it (8 bytes a pixel for 16 bits a
// channel); one of less than 32 bits is made a 32-bit copy before it is cut and scaled.
Decoding wholeDecoding(QImageReader& reader, const QByteArray& format, QIODevice& device)
{
    const qint64 depth = QImage::toPixelFormat(reader.imageFormat()).bitsPerPixel();
    qint64 perPixel = depth >= 32 ? depth / 8 : outputBytesPerPixel + depth / 8;
    qint64 fixed = 0;
    if (format == "webp" || format == "tiff")
        fixed = device.size();  // their decoders keep the file (or a strip as large) in memory
    if ((format == "webp" && !plainLossyWebp(device)) || format == "gif")
        perPixel *= 2;  // a canvas of the decoder's own beside the picture
    return { Way::Whole, perPixel, fixed };
}

// How the reader's decoder goes about this picture, from its header; nothing for a JPEG whose
// header libjpeg cannot read (its decoder would fail on it too).
std::optional<Decoding> decodingOf(QImageReader& reader, const QByteArray& format, QIODevice& device)
{
    if (format == "jpeg") {
        const std::optional<qint64> coefficients = jpegCoefficientBytes(device);
        if (!coefficients)
            return std::nullopt;
        return Decoding { Way::Reduced, outputBytesPerPixel, *coefficients };
    }
    if (format == "png" && rowScalablePng(device))
        return Decoding { Way::RowScaled };
    return wholeDecoding(reader, format, device);
}

// Whether the picture is stored on its side: its orientation tag turns it by a quarter.
bool storedTurned(QImageReader& reader)
{
    return reader.transformation().testFlag(QImageIOHandler::TransformationRotate90);
}

// The cut and scale asked of a reduced reading (JPEG), in the stored picture's orientation.
Plan reducedPlan(Shape shape, const QSize& stored, const QSize& size)
{
    if (shape == Shape::Fit) {
        QSize shown = stored;
        if (stored.width() > size.width() || stored.height() > size.height())
            shown = atLeastOnePixel(stored.scaled(size, Qt::KeepAspectRatio));
        return { std::nullopt, shown };
    }
    QRect cut = centreCrop(stored, size);
    if (std::min(cut.width(), cut.height()) >= blockAlignedFrom)
        cut = alignedToBlocks(stored, cut);
    Plan plan { cut, size };
    if (cut == QRect(QPoint(0, 0), stored))
        plan.clip.reset();
    return plan;
}

// The size a row-scaling reader (PNG) reads the whole picture at: small enough to fit, or to
// cover the shape of a fill, which is then cut from it in memory. Nothing when that is no smaller
// than the picture itself (a strip filled into a square), which is then read whole.
std::optional<QSize> rowScaledSize(Shape shape, const QSize& stored, const QSize& size)
{
    const QSize scaled = atLeastOnePixel(
        stored.scaled(size, shape == Shape::Fit ? Qt::KeepAspectRatio : Qt::KeepAspectRatioByExpanding));
    if (pixels(scaled) >= pixels(stored))
        return std::nullopt;
    return scaled;
}

// What decoding by the plan holds at once: what the decoder keeps whatever the scale, the
// pixels it decodes, and the picture it ends as. `walked` is a GIF frame larger than the canvas,
// which the decoder goes through pixel by pixel all the same.
qint64 heldBytes(const Decoding& decoding, const QSize& stored, const QSize& walked, const Plan& plan, const QSize& size)
{
    qint64 decoded = 0;
    switch (decoding.way) {
    case Way::Reduced: {
        const QSize source = plan.clip ? plan.clip->size() : stored;
        const int scale = jpegScale(source, plan.clip, plan.scaled);
        decoded = pixels(QSize((source.width() + scale - 1) / scale, (source.height() + scale - 1) / scale))
            * outputBytesPerPixel;
        break;
    }
    case Way::RowScaled:
        // The smaller picture and a few rows of the stored one.
        decoded = pixels(plan.scaled) * outputBytesPerPixel + qint64(stored.width()) * 8 * 4;
        break;
    case Way::Whole:
        decoded = std::max(pixels(stored), pixels(walked)) * decoding.canvasBytesPerPixel;
        break;
    }
    return decoding.fixedBytes + decoded + pixels(size) * outputBytesPerPixel;
}

// A picture of more than 8 bits a channel (or of fewer than 32 bits a pixel) as one of 32 bits,
// the larger ones converted in place, so a 16-bit canvas is not held twice.
void toThirtyTwoBits(QImage& image)
{
    if (image.depth() == 32)
        return;
    image.convertTo(image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
}

// The part of a 32-bit picture inside `area`, sharing its pixels: cut without a copy.
QImage areaOf(const QImage& image, const QRect& area)
{
    if (area == image.rect())
        return image;
    const uchar* first = image.constBits() + qsizetype(area.y()) * image.bytesPerLine() + qsizetype(area.x()) * 4;
    return QImage(first, area.width(), area.height(), image.bytesPerLine(), image.format());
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
    // Scaled from the shared part, then made a picture of its own: the view dies with this call.
    QImage filled = areaOf(image, centreCrop(image.size(), size)).scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    filled.detach();
    return filled;
}

QImage shaped(QImage image, Shape shape, const QSize& size)
{
    toThirtyTwoBits(image);
    return shape == Shape::Fit ? fitInMemory(image, size) : fillInMemory(image, size);
}

// The orientation tag applied to the small picture read, as QImageReader would to the large one.
QImage upright(QImage image, QImageIOHandler::Transformations turn)
{
    if (turn == QImageIOHandler::TransformationNone || image.isNull())
        return image;
    if (turn == QImageIOHandler::TransformationRotate270)
        return image.transformed(QTransform().rotate(270));
    image = image.mirrored(turn.testFlag(QImageIOHandler::TransformationMirror), turn.testFlag(QImageIOHandler::TransformationFlip));
    if (turn.testFlag(QImageIOHandler::TransformationRotate90))
        image = image.transformed(QTransform().rotate(90));
    return image;
}

// The picture read whole, for a format whose header does not tell its size: under the limit, then
// brought to what was asked in memory.
QImage readWhole(QImageReader& reader, Shape shape, const QSize& size)
{
    const Reservation held(allocationLimitBytes);
    if (!held)
        return {};
    reader.setAutoTransform(true);
    reader.setAllocationLimit(allocationLimitMiB);
    QImage image = reader.read();
    if (image.isNull() || image.sizeInBytes() > allocationLimitBytes || abandoned())
        return {};
    return shaped(std::move(image), shape, size);
}

// The picture read by the plugin of `format` alone, whatever its content might otherwise suggest.
// `walked` is the size of a GIF's frame, which the decoder walks whatever the canvas.
QImage readAs(QIODevice& device, const QByteArray& format, Shape shape, const QSize& asked, const QSize& walked)
{
    QImageReader reader(&device, format);
    reader.setAutoDetectImageFormat(false);
    // Turned by hand at the end, once the picture is small.
    reader.setAutoTransform(false);
    const QSize stored = reader.size();
    if (!stored.isValid() || stored.isEmpty())
        return readWhole(reader, shape, asked);
    if (pixels(stored) > maxPixels || pixels(walked) > maxPixels)
        return {};
    std::optional<Decoding> decoding = decodingOf(reader, format, device);
    if (!decoding)
        return {};
    const QImageIOHandler::Transformations turn = reader.transformation();
    // Everything below is in the stored picture's orientation.
    const QSize size = storedTurned(reader) ? asked.transposed() : asked;
    Plan plan { std::nullopt, stored };
    if (decoding->way == Way::Reduced) {
        plan = reducedPlan(shape, stored, size);
    } else if (decoding->way == Way::RowScaled) {
        if (const std::optional<QSize> scaled = rowScaledSize(shape, stored, size))
            plan.scaled = *scaled;
        else
            decoding = wholeDecoding(reader, format, device);
    }
    // Refused before the decoder is asked (which would otherwise complain about the limit).
    const qint64 held = heldBytes(*decoding, stored, walked, plan, size);
    if (held > allocationLimitBytes)
        return {};
    const Reservation room(held);
    if (!room)
        return {};
    if (plan.clip)
        reader.setClipRect(*plan.clip);
    if (plan.scaled != (plan.clip ? plan.clip->size() : stored))
        reader.setScaledSize(plan.scaled);
    reader.setAllocationLimit(allocationLimitMiB);
    QImage image = reader.read();
    // An abandoned reading may leave the decoder a picture cut short: nothing either way.
    if (image.isNull() || abandoned())
        return {};
    // A decoder that left out a cut or a scale still gives what was asked.
    return upright(shaped(std::move(image), shape, size), turn);
}

// A GIF's first frame, handed to the decoder with no more of its data than fills it.
QImage readGif(QIODevice& device, Shape shape, const QSize& asked)
{
    std::optional<GifLayout::FirstFrame> first = GifLayout::firstFrame(device);
    if (!first)
        return {};
    QBuffer frame(&first->gif);
    frame.open(QIODevice::ReadOnly);
    PictureSource source(frame);
    return readAs(source, "gif", shape, asked, first->frame);
}

QImage read(QIODevice& device, Shape shape, const QSize& asked)
{
    if (asked.isEmpty() || device.isSequential())
        return {};
    PictureSource source(device);
    // Read only as what its content is, and only as one of the formats a user may pick: never
    // handed to a plugin that would guess it from the content (the SVG one draws local files).
    const QByteArray format = readerFormat(source);
    if (format.isEmpty())
        return {};
    if (format == "gif")
        return readGif(source, shape, asked);
    if (format == "jpeg" && !jpegWorkBounded(source))
        return {};
    return readAs(source, format, shape, asked, QSize());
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

quint32 bigEndian32(const QByteArray& bytes, qsizetype at)
{
    return quint32(quint8(bytes[at])) << 24 | quint32(quint8(bytes[at + 1])) << 16 | quint32(quint8(bytes[at + 2])) << 8
        | quint32(quint8(bytes[at + 3]));
}

// The canvas a WebP's first chunk claims: an extended file's canvas, a lossy or a lossless frame.
std::optional<QSize> webpCanvas(const QByteArray& bytes)
{
    if (bytes.size() < 30)
        return std::nullopt;
    const QByteArray chunk = bytes.mid(12, 4);
    const auto byte = [&bytes](qsizetype at) { return quint32(quint8(bytes[at])); };
    if (chunk == "VP8X")
        return QSize(int(byte(24) | byte(25) << 8 | byte(26) << 16) + 1, int(byte(27) | byte(28) << 8 | byte(29) << 16) + 1);
    if (chunk == "VP8 ")
        return QSize(int((byte(26) | byte(27) << 8) & 0x3FFF), int((byte(28) | byte(29) << 8) & 0x3FFF));
    if (chunk == "VP8L") {
        const quint32 bits = littleEndian32(bytes, 21);
        return QSize(int(bits & 0x3FFF) + 1, int(bits >> 14 & 0x3FFF) + 1);
    }
    return std::nullopt;
}

// The canvas the picture's header claims, read by our own code from the few bytes where each
// format keeps it; nothing for the formats whose size lies deeper (TIFF, HEIF, AVIF).
std::optional<QSize> claimedCanvas(const QByteArray& bytes, const QByteArray& format)
{
    if (format == "png" && bytes.size() >= 24)
        return QSize(int(std::min<quint32>(bigEndian32(bytes, 16), INT_MAX)), int(std::min<quint32>(bigEndian32(bytes, 20), INT_MAX)));
    if (format == "gif" && bytes.size() >= 10)
        return QSize(int(quint8(bytes[6]) | quint8(bytes[7]) << 8), int(quint8(bytes[8]) | quint8(bytes[9]) << 8));
    if (format == "bmp" && bytes.size() >= 26) {
        const auto side = [](quint32 value) { return int(std::min<qint64>(std::abs(qint64(qint32(value))), INT_MAX)); };
        return QSize(side(littleEndian32(bytes, 18)), side(littleEndian32(bytes, 22)));
    }
    if (format == "webp")
        return webpCanvas(bytes);
    return std::nullopt;
}

} // namespace

bool abandoning()
{
    return abandoned();
}

QImage read(const QByteArray& bytes, Shape shape, const QSize& size)
{
    return readBytes(bytes, shape, size);
}

std::optional<Screened> screen(const QByteArray& bytes)
{
    if (bytes.isEmpty())
        return std::nullopt;
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    Screened screened;
    screened.format = readerFormat(buffer);
    if (screened.format.isEmpty())
        return std::nullopt;
    screened.canvas = claimedCanvas(bytes, screened.format);
    if (screened.format == "jpeg") {
        const std::optional<JpegLayout::ScanWork> work = JpegLayout::scanWork(buffer);
        if (!work || !JpegLayout::bounded(*work))
            return std::nullopt;
        screened.canvas = QSize(work->width, work->height);
    } else if (screened.format == "gif") {
        const std::optional<GifLayout::FirstFrame> first = GifLayout::firstFrame(buffer);
        if (!first)
            return std::nullopt;
        screened.canvas = screened.canvas->expandedTo(first->frame);
    }
    return screened;
}

AbandonWhen::AbandonWhen(const std::atomic<bool>& abandon)
    : previous_(abandonFlag)
{
    abandonFlag = &abandon;
}

AbandonWhen::~AbandonWhen()
{
    abandonFlag = previous_;
}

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
