#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>
#include <QStringList>

#include <atomic>
#include <optional>

class QIODevice;

// Decoding pictures from outside, bounded in memory and in work before the decoder is asked. A
// picture is read only as the raster format its content is in, and only in the formats a user may
// pick (never SVG, which could draw a local file, nor any format a plugin would guess): its
// plugin is named, never looked for. A JPEG's scans are counted from its markers first, since each
// walks every block however few bytes it takes; a GIF is read as its first frame, with no more of
// its data than fills the frame.
//
// Pictures are read straight at the size they are shown. A picture is cut to the part that is
// shown before anything is scaled, and read at the smaller scale where its format allows (JPEG
// decodes at a half, a quarter or an eighth, an 8-bit PNG row by row into the smaller size), so a
// 48-megapixel photo costs a few megabytes and a 1 by 30,000 strip does not become a canvas of
// millions of pixels. What decoding would hold at once is estimated from the header first (the
// whole canvas at its real depth for a format decoded whole, the coefficients of every block for
// a progressive JPEG): past the allocation limit the picture is refused before the decoder is
// asked. Any thread, and slow enough on a large photo that pictures from outside are decoded off
// the GUI thread (PictureThread); no coroutine here, so the fuzz target can compile it. The
// pictures read at once on several threads hold no more together than one may: a reading waits
// for room (unless it is alone).
namespace zd::ui::PictureReader {

// What decoding one picture may hold at once, in MiB: a small file cannot claim gigabytes, while a
// 24-megapixel PNG of 16 bits a channel (183 MiB decoded whole) and a 48-megapixel WebP still read.
inline constexpr int allocationLimitMiB = 224;
// The largest canvas a header may claim, in pixels (the largest camera sensors): decoding time
// grows with it even where memory does not.
inline constexpr qint64 maxPixels = 200'000'000;

enum class Shape { Fit, Fill };

// What our own code tells of a picture's first bytes, before any decoder we do not own is asked:
// the format it is read as (the formats a user may pick, by their signature, never SVG), the
// canvas its header claims where that lies in the first bytes, and whether its work is bounded
// (a JPEG's scans from its markers, a GIF's first frame). Nothing when it is refused.
struct Screened {
    QByteArray format;
    std::optional<QSize> canvas;
};
std::optional<Screened> screen(const QByteArray& bytes);

// The picture read in this process: fitting() or filling() by `shape`. Only the decoding helper
// (PictureDecoder's process) and the fuzz target read pictures here; everything else asks
// PictureDecoder, which runs this in the helper under the kernel's limits.
QImage read(const QByteArray& bytes, Shape shape, const QSize& size);

// Whether the reading on this thread was abandoned (see AbandonWhen).
bool abandoning();

// The whole picture, upright (its orientation tag applied), scaled down to fit within `bound`
// with its proportions kept, never enlarged. A null image when the data is no picture (or one in
// a format not offered), an empty one, one whose decoding would pass the allocation limit or the
// work allowed, or one abandoned.
QImage fitting(QIODevice& device, const QSize& bound);
QImage fitting(const QByteArray& bytes, const QSize& bound);

// The centre of the picture in the proportions of `size`, scaled to exactly `size` (a cover
// fill: the overflow of the longer side is cut off), upright. Null as for fitting().
QImage filling(QIODevice& device, const QSize& size);
QImage filling(const QByteArray& bytes, const QSize& size);

// While one lives on a thread, the pictures read on that thread are abandoned as soon as
// `abandon` is set: their decoder is handed no more bytes, so it ends at its next read, and a
// reading that waits for room gives up. The picture threads set one for each picture.
class AbandonWhen {
public:
    explicit AbandonWhen(const std::atomic<bool>& abandon);
    ~AbandonWhen();
    AbandonWhen(const AbandonWhen&) = delete;
    AbandonWhen& operator=(const AbandonWhen&) = delete;

private:
    const std::atomic<bool>* previous_;
};

// The centred rectangle of a picture of `picture` size that has the proportions of `shape`: the
// part a cover fill shows. At least one pixel each way.
QRect centreCrop(const QSize& picture, const QSize& shape);

// The file name suffixes of the picture formats a user may pick that the installed image
// plugins can read, lower case ("png", "jpg", "jpeg", "webp", ...).
QStringList readableSuffixes();
// The file dialog filter for them: "Изображения (*.png *.jpg ...)".
QString nameFilter();

} // namespace zd::ui::PictureReader
