#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QSize>
#include <QString>

#include <functional>

namespace zd::test {

// A picture's bytes that count how much of them a reader was handed, unbuffered, so each read asks
// for what the reader asked and no more. `afterRead` sees the count after each read.
class CountedBytes : public QBuffer {
public:
    explicit CountedBytes(const QByteArray& bytes, std::function<void(qint64)> afterRead = {});

    qint64 handedOut = 0;

protected:
    qint64 readData(char* data, qint64 maxSize) override;

private:
    std::function<void(qint64)> afterRead_;
};

// A picture's file bytes in a format the image plugins write ("PNG", "JPEG", "WEBP", "TIFF").
// A JPEG may be written progressive.
QByteArray encodedPicture(const QImage& image, const char* format, bool progressive = false);

// A few hundred bytes of JPEG whose frame header claims `claimed` pixels: a small picture with its
// size rewritten, which libjpeg decodes as the claimed canvas of empty blocks. A progressive one
// makes libjpeg keep every block's coefficients (two bytes a sample) whatever scale it decodes at.
QByteArray claimingJpeg(const QSize& claimed, bool progressive, bool grey = false);

// The CRC-32 that PNG chunks (over name and data) and ZIP entries carry.
quint32 crc32(const QByteArray& data);

// A PNG of 16 bits a channel (RGB, 8 bytes a pixel once decoded) in one colour, written row by row
// without a canvas of that size ever being held: an export of a large deep picture.
QByteArray deepPng(const QSize& size, const QColor& colour);

// A grey progressive JPEG of `claimed` pixels that is all one grey: a DC scan (one bit a block),
// then `scans - 1` copies of one full-band AC refinement scan, each a few end-of-band runs that
// cover every block. A few hundred kilobytes, yet libjpeg walks all 63 coefficients of every block
// once per scan.
// `lastCoefficient` narrows the refinement scans' band (1: one coefficient a block, which the
// decoder still walks every block for).
QByteArray repeatedScanJpeg(const QSize& claimed, int scans, int lastCoefficient = 63);

// A GIF of one frame filling a `canvas` in `colour` (a two-colour table, the other entry black)
// whose LZW data runs on for about `bytes`: a chain of codes grows the table to its last entry,
// thousands of pixels long, which is then repeated, so the data stands for far more pixels than
// the frame holds. The first ones fill the frame in `colour`.
QByteArray lzwHeavyGif(const QSize& canvas, const QColor& colour, qint64 bytes);

// A GIF of a 1 by 1 canvas whose frame of `frame` pixels has about `bytes` of LZW data that are
// all clear codes: no pixel at all, and the table reset at every code.
QByteArray clearCodeGif(const QSize& frame, qint64 bytes);

// An uncompressed grey TIFF one pixel wide with a row a strip, `strips` of them, every strip the
// same byte: a few megabytes of strip tables for a million rows.
QByteArray manyStripTiff(quint32 strips);

// An animated WebP of `frames` lossless frames filling `canvas` in one colour, a few dozen bytes
// each (no pixel takes a bit).
QByteArray animatedWebp(const QSize& canvas, int frames);

// An SVG document of `size` drawing `body`, and the same document gzip-compressed (SVGZ).
QByteArray svgDocument(const QSize& size, const QByteArray& body);
QByteArray gzipped(const QByteArray& bytes);

// An SVG that draws the picture of a local file given by its path.
QByteArray svgNamingFile(const QString& path);

// While it lives, the picture helper honours its test markers (a picture that stands for a decoder
// caught in a loop) and pictures have a deadline of minutes, so that what ends a slow picture is the
// test, however slow the machine.
class SlowPictureHooks {
public:
    SlowPictureHooks();
    ~SlowPictureHooks();
    SlowPictureHooks(const SlowPictureHooks&) = delete;
    SlowPictureHooks& operator=(const SlowPictureHooks&) = delete;

private:
    QByteArray hooks_;
};

} // namespace zd::test
