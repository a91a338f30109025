#pragma once

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QSize>

namespace zd::test {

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

} // namespace zd::test
