#include "support/PictureFixtures.h"

#include <QBuffer>
#include <QImageWriter>

namespace zd::test {

QByteArray encodedPicture(const QImage& image, const char* format, bool progressive)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setProgressiveScanWrite(progressive);
    if (!writer.write(image))
        return {};
    return bytes;
}

QByteArray claimingJpeg(const QSize& claimed, bool progressive, bool grey)
{
    QImage small(16, 16, grey ? QImage::Format_Grayscale8 : QImage::Format_RGB32);
    small.fill(Qt::darkGray);
    QByteArray jpeg = encodedPicture(small, "JPEG", progressive);
    // The frame header: marker, length (2), precision (1), height (2), width (2).
    const qsizetype frame = jpeg.indexOf(QByteArray(progressive ? "\xff\xc2" : "\xff\xc0", 2));
    if (frame < 0)
        return {};
    jpeg[frame + 5] = char(claimed.height() >> 8);
    jpeg[frame + 6] = char(claimed.height() & 0xFF);
    jpeg[frame + 7] = char(claimed.width() >> 8);
    jpeg[frame + 8] = char(claimed.width() & 0xFF);
    return jpeg;
}

quint32 crc32(const QByteArray& data)
{
    quint32 crc = 0xFFFFFFFFu;
    for (const char byte : data) {
        crc ^= static_cast<quint8>(byte);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

namespace {

void appendBigEndian32(QByteArray& bytes, quint32 value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        bytes.append(char((value >> shift) & 0xFF));
}

void appendChunk(QByteArray& png, const char* name, const QByteArray& data)
{
    appendBigEndian32(png, quint32(data.size()));
    const QByteArray named = QByteArray(name, 4) + data;
    png.append(named);
    appendBigEndian32(png, crc32(named));
}

} // namespace

QByteArray deepPng(const QSize& size, const QColor& colour)
{
    QByteArray header;
    appendBigEndian32(header, quint32(size.width()));
    appendBigEndian32(header, quint32(size.height()));
    header.append(char(16)).append(char(2)).append(char(0)).append(char(0)).append(char(0));  // 16-bit RGB
    // The first row spelled out, every other one "the same as above" (filter Up, all zeros).
    QByteArray rows(1 + qsizetype(size.width()) * 6, '\0');
    for (int x = 0; x < size.width(); ++x) {
        const int values[3] = { colour.red(), colour.green(), colour.blue() };
        for (int c = 0; c < 3; ++c) {
            rows[1 + x * 6 + c * 2] = char(values[c]);
            rows[1 + x * 6 + c * 2 + 1] = char(values[c]);
        }
    }
    QByteArray same(1 + qsizetype(size.width()) * 6, '\0');
    same[0] = 2;
    rows.reserve(rows.size() * size.height());
    for (int y = 1; y < size.height(); ++y)
        rows.append(same);
    // qCompress writes the zlib stream after a length of its own.
    const QByteArray compressed = qCompress(rows, 1).mid(4);

    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    appendChunk(png, "IHDR", header);
    appendChunk(png, "IDAT", compressed);
    appendChunk(png, "IEND", QByteArray());
    return png;
}

} // namespace zd::test
