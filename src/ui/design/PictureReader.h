#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>
#include <QStringList>

class QIODevice;

// Decoding pictures straight at the size they are shown. A picture is cut to the part that is
// shown before anything is scaled, and read at the smaller scale where its format allows (JPEG
// decodes at a half, a quarter or an eighth, an 8-bit PNG row by row into the smaller size), so a
// 48-megapixel photo costs a few megabytes and a 1 by 30,000 strip does not become a canvas of
// millions of pixels. What decoding would hold at once is estimated from the header first (the
// whole canvas at its real depth for a format decoded whole, the coefficients of every block for
// a progressive JPEG): past the allocation limit the picture is refused before the decoder is
// asked. Any thread, and slow enough on a large photo that pictures from outside are decoded off
// the GUI thread (PictureThread); no coroutine here, so the fuzz target can compile it.
namespace zd::ui::PictureReader {

// What decoding one picture may hold at once, in MiB: a small file cannot claim gigabytes, while a
// 24-megapixel PNG of 16 bits a channel (183 MiB decoded whole) and a 48-megapixel WebP still read.
inline constexpr int allocationLimitMiB = 224;
// The largest canvas a header may claim, in pixels (the largest camera sensors): decoding time
// grows with it even where memory does not.
inline constexpr qint64 maxPixels = 200'000'000;

// The whole picture, upright (its orientation tag applied), scaled down to fit within `bound`
// with its proportions kept, never enlarged. A null image when the data is no picture, an empty
// one, or one whose decoding would pass the allocation limit.
QImage fitting(QIODevice& device, const QSize& bound);
QImage fitting(const QByteArray& bytes, const QSize& bound);

// The centre of the picture in the proportions of `size`, scaled to exactly `size` (a cover
// fill: the overflow of the longer side is cut off), upright. Null as for fitting().
QImage filling(QIODevice& device, const QSize& size);
QImage filling(const QByteArray& bytes, const QSize& size);
QImage filling(const QString& path, const QSize& size);

// The centred rectangle of a picture of `picture` size that has the proportions of `shape`: the
// part a cover fill shows. At least one pixel each way.
QRect centreCrop(const QSize& picture, const QSize& shape);

// The file name suffixes of the picture formats a user may pick that the installed image
// plugins can read, lower case ("png", "jpg", "jpeg", "webp", ...).
QStringList readableSuffixes();
// The file dialog filter for them: "Изображения (*.png *.jpg ...)".
QString nameFilter();

} // namespace zd::ui::PictureReader
