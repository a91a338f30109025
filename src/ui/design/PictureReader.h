#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>
#include <QStringList>

class QIODevice;

// Decoding pictures straight at the size they are shown. A picture is cut to the part that is
// shown before anything is scaled, and read at the smaller scale where its format allows (JPEG
// decodes at a half, a quarter or an eighth), so a 48-megapixel photo costs a few megabytes and a
// 1 by 30,000 strip does not become a canvas of millions of pixels. What decoding would hold at
// once is estimated from the header first: past the allocation limit the picture is refused
// before the decoder is asked. Any thread; no coroutine here, so the fuzz target can compile it.
namespace zd::ui::PictureReader {

// What decoding one picture may hold at once, in MiB: a small file cannot claim gigabytes.
inline constexpr int allocationLimitMiB = 128;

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
