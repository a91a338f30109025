#include "support/PictureFixtures.h"

#include "ui/design/PictureDecoder.h"

#include <QBuffer>
#include <QImageWriter>

#include <algorithm>

namespace zd::test {

CountedBytes::CountedBytes(const QByteArray& bytes, std::function<void(qint64)> afterRead)
    : afterRead_(std::move(afterRead))
{
    setData(bytes);
    open(QIODevice::ReadOnly | QIODevice::Unbuffered);
}

qint64 CountedBytes::readData(char* data, qint64 maxSize)
{
    const qint64 read = QBuffer::readData(data, maxSize);
    handedOut += std::max<qint64>(read, 0);
    if (afterRead_)
        afterRead_(handedOut);
    return read;
}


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

void appendBigEndian16(QByteArray& bytes, int value)
{
    bytes.append(char((value >> 8) & 0xFF)).append(char(value & 0xFF));
}

void appendLittleEndian16(QByteArray& bytes, int value)
{
    bytes.append(char(value & 0xFF)).append(char((value >> 8) & 0xFF));
}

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

namespace {

// JPEG's entropy-coded bits, most significant first, a zero byte stuffed after every 0xFF.
class JpegBits {
public:
    void put(quint32 value, int count)
    {
        for (int bit = count - 1; bit >= 0; --bit) {
            byte_ = quint8((byte_ << 1) | ((value >> bit) & 1));
            if (++filled_ == 8)
                flush();
        }
    }
    QByteArray finish()
    {
        while (filled_ != 0)
            put(1, 1);
        return std::move(bytes_);
    }

private:
    void flush()
    {
        bytes_.append(char(byte_));
        if (byte_ == 0xFF)
            bytes_.append('\0');
        byte_ = 0;
        filled_ = 0;
    }

    QByteArray bytes_;
    quint8 byte_ = 0;
    int filled_ = 0;
};

QByteArray jpegSegment(quint8 marker, const QByteArray& body)
{
    QByteArray segment("\xff", 1);
    segment.append(char(marker));
    appendBigEndian16(segment, int(body.size() + 2));
    return segment + body;
}

// One scan of the single component: its header (spectral band, successive approximation) and data.
QByteArray jpegScan(int first, int last, int approximation, const QByteArray& data)
{
    QByteArray header;
    header.append(char(1)).append(char(1)).append(char(0x00));  // one component, id 1, tables 0 and 0
    header.append(char(first)).append(char(last)).append(char(approximation));
    return jpegSegment(0xDA, header) + data;
}

} // namespace

QByteArray repeatedScanJpeg(const QSize& claimed, int scans, int lastCoefficient)
{
    QByteArray quantisation(1, '\0');
    quantisation.append(QByteArray(64, char(1)));
    QByteArray frame;
    frame.append(char(8));
    appendBigEndian16(frame, claimed.height());
    appendBigEndian16(frame, claimed.width());
    frame.append(char(1)).append(char(1)).append(char(0x11)).append(char(0));  // grey, 1x1 sampling
    // DC: one code, "0" for a difference of nothing. AC: "0" for a run of 16384 blocks and more
    // (14 more bits), "10" for one end of band.
    QByteArray dcTable(1, char(0x00));
    dcTable.append(char(1)).append(QByteArray(15, '\0')).append(char(0x00));
    QByteArray acTable(1, char(0x10));
    acTable.append(char(1)).append(char(1)).append(QByteArray(14, '\0')).append(char(0xE0)).append(char(0x00));

    const qint64 blocks = qint64((claimed.width() + 7) / 8) * ((claimed.height() + 7) / 8);
    JpegBits dc;
    for (qint64 block = 0; block < blocks; ++block)
        dc.put(0, 1);
    constexpr qint64 longestRun = 32767;
    JpegBits ac;
    for (qint64 covered = 0; covered < blocks; covered += longestRun) {
        ac.put(0, 1);
        ac.put(longestRun - 16384, 14);
    }
    const QByteArray refinement = jpegScan(1, lastCoefficient, 0x10, ac.finish());

    QByteArray jpeg("\xff\xd8", 2);
    jpeg += jpegSegment(0xDB, quantisation) + jpegSegment(0xC2, frame) + jpegSegment(0xC4, dcTable)
        + jpegSegment(0xC4, acTable) + jpegScan(0, 0, 0x00, dc.finish());
    jpeg.reserve(jpeg.size() + refinement.size() * std::max(scans - 1, 0) + 2);
    for (int scan = 1; scan < scans; ++scan)
        jpeg += refinement;
    return jpeg + QByteArray("\xff\xd9", 2);
}

namespace {

// GIF's LZW codes, least significant bit first.
class GifBits {
public:
    void put(int code, int size)
    {
        accumulated_ |= quint32(code) << filled_;
        filled_ += size;
        while (filled_ >= 8) {
            bytes_.append(char(accumulated_ & 0xFF));
            accumulated_ >>= 8;
            filled_ -= 8;
        }
    }
    qint64 size() const { return bytes_.size(); }
    QByteArray finish()
    {
        if (filled_ > 0)
            bytes_.append(char(accumulated_ & 0xFF));
        return std::move(bytes_);
    }

private:
    QByteArray bytes_;
    quint32 accumulated_ = 0;
    int filled_ = 0;
};

// The data cut into sub-blocks of at most 255 bytes, then the empty one that ends them.
QByteArray gifSubBlocks(const QByteArray& data)
{
    QByteArray blocks;
    blocks.reserve(data.size() + data.size() / 255 + 2);
    for (qsizetype at = 0; at < data.size(); at += 255) {
        const QByteArray part = data.mid(at, 255);
        blocks.append(char(part.size())).append(part);
    }
    return blocks.append('\0');
}

// A GIF's head up to its first frame's image data: a canvas with a table of two colours (the first
// `first`, the second black) and one frame of `frame` at the corner, not interlaced.
QByteArray twoColourGifHead(const QSize& canvas, const QColor& first, const QSize& frame)
{
    QByteArray gif("GIF89a");
    appendLittleEndian16(gif, canvas.width());
    appendLittleEndian16(gif, canvas.height());
    gif.append(char(0x80)).append('\0').append('\0');  // a table of two colours
    gif.append(char(first.red())).append(char(first.green())).append(char(first.blue()));
    gif.append(QByteArray(3, '\0'));
    gif.append(',');
    appendLittleEndian16(gif, 0);
    appendLittleEndian16(gif, 0);
    appendLittleEndian16(gif, frame.width());
    appendLittleEndian16(gif, frame.height());
    gif.append('\0');
    return gif;
}

} // namespace

QByteArray lzwHeavyGif(const QSize& canvas, const QColor& colour, qint64 bytes)
{
    QByteArray gif = twoColourGifHead(canvas, colour, canvas);
    constexpr int minimumCodeSize = 2;
    constexpr int clear = 1 << minimumCodeSize;
    constexpr int end = clear + 1;
    constexpr int lastCode = 4095;
    gif.append(char(minimumCodeSize));

    GifBits codes;
    int size = minimumCodeSize + 1;
    codes.put(clear, size);
    codes.put(0, size);
    // Each code names the entry about to be made (the previous string and its first pixel again):
    // strings of 2, 3, ... pixels, until the table is full.
    for (int code = end + 1; code <= lastCode; ++code) {
        codes.put(code, size);
        if (code + 1 == (1 << size) && size < 12)
            ++size;
    }
    while (codes.size() < bytes)
        codes.put(lastCode, size);
    codes.put(end, size);
    return gif + gifSubBlocks(codes.finish()) + ';';
}

QByteArray svgDocument(const QSize& size, const QByteArray& body)
{
    return QByteArrayLiteral("<?xml version=\"1.0\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" "
                             "xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"")
        + QByteArray::number(size.width()) + "\" height=\"" + QByteArray::number(size.height()) + "\">" + body
        + "</svg>\n";
}

QByteArray gzipped(const QByteArray& bytes)
{
    // qCompress writes a length of its own, then a zlib stream: its header (2 bytes), the deflated
    // data, and a checksum (4 bytes) that gzip has in another form.
    const QByteArray zlib = qCompress(bytes, 9);
    QByteArray gzip("\x1f\x8b\x08\x00\x00\x00\x00\x00\x02\xff", 10);
    gzip.append(zlib.mid(6, zlib.size() - 10));
    const quint32 checksum = crc32(bytes);
    const quint32 length = quint32(bytes.size());
    for (const quint32 value : { checksum, length })
        for (int shift = 0; shift < 32; shift += 8)
            gzip.append(char((value >> shift) & 0xFF));
    return gzip;
}

QByteArray svgNamingFile(const QString& path)
{
    return svgDocument({ 64, 64 }, "<image x=\"0\" y=\"0\" width=\"64\" height=\"64\" xlink:href=\""
                                       + path.toHtmlEscaped().toUtf8() + "\"/>");
}

QByteArray clearCodeGif(const QSize& frame, qint64 bytes)
{
    QByteArray gif = twoColourGifHead(QSize(1, 1), Qt::black, frame);
    constexpr int minimumCodeSize = 2;
    constexpr int clear = 1 << minimumCodeSize;
    gif.append(char(minimumCodeSize));
    GifBits codes;
    while (codes.size() < bytes)
        codes.put(clear, minimumCodeSize + 1);
    codes.put(clear + 1, minimumCodeSize + 1);
    return gif + gifSubBlocks(codes.finish()) + ';';
}

namespace {

void appendLittleEndian32(QByteArray& bytes, quint32 value)
{
    for (int shift = 0; shift < 32; shift += 8)
        bytes.append(char((value >> shift) & 0xFF));
}

// A TIFF directory entry: the tag, its type (3 SHORT, 4 LONG), the count and the value or offset.
void appendTiffEntry(QByteArray& tiff, int tag, int type, quint32 count, quint32 value)
{
    appendLittleEndian16(tiff, tag);
    appendLittleEndian16(tiff, type);
    appendLittleEndian32(tiff, count);
    appendLittleEndian32(tiff, value);
}

} // namespace

QByteArray manyStripTiff(quint32 strips)
{
    constexpr int entries = 9;
    constexpr quint32 directory = 8;
    constexpr quint32 pixel = directory + 2 + entries * 12 + 4;
    const quint32 offsets = pixel + 2;
    const quint32 counts = offsets + 4 * strips;
    QByteArray tiff("II*\0", 4);
    appendLittleEndian32(tiff, directory);
    appendLittleEndian16(tiff, entries);
    appendTiffEntry(tiff, 256, 3, 1, 1);             // one pixel wide
    appendTiffEntry(tiff, 257, 4, 1, strips);        // a row a strip
    appendTiffEntry(tiff, 258, 3, 1, 8);             // 8 bits
    appendTiffEntry(tiff, 259, 3, 1, 1);             // uncompressed
    appendTiffEntry(tiff, 262, 3, 1, 1);             // grey, black is zero
    appendTiffEntry(tiff, 273, 4, strips, offsets);  // every strip the same byte
    appendTiffEntry(tiff, 277, 3, 1, 1);
    appendTiffEntry(tiff, 278, 4, 1, 1);
    appendTiffEntry(tiff, 279, 4, strips, counts);
    appendLittleEndian32(tiff, 0);
    tiff.append(char(0x80)).append('\0');
    tiff.reserve(counts + 4 * strips);
    for (quint32 strip = 0; strip < strips; ++strip)
        appendLittleEndian32(tiff, pixel);
    for (quint32 strip = 0; strip < strips; ++strip)
        appendLittleEndian32(tiff, 1);
    return tiff;
}

namespace {

// VP8L's bits, least significant first.
class WebpBits {
public:
    void put(quint32 value, int count)
    {
        for (int bit = 0; bit < count; ++bit) {
            if (filled_ == 0)
                bytes_.append('\0');
            if ((value >> bit) & 1)
                bytes_[bytes_.size() - 1] = char(quint8(bytes_.back()) | (1 << filled_));
            filled_ = (filled_ + 1) % 8;
        }
    }
    QByteArray bytes() const { return bytes_; }

private:
    QByteArray bytes_;
    int filled_ = 0;
};

// A lossless bitstream of `size` pixels in one colour: each of its five prefix codes has a single
// symbol, so that no pixel takes a bit.
QByteArray solidLossless(const QSize& size)
{
    WebpBits bits;
    bits.put(0x2F, 8);
    bits.put(quint32(size.width() - 1), 14);
    bits.put(quint32(size.height() - 1), 14);
    bits.put(0, 1);  // no alpha
    bits.put(0, 3);  // version
    bits.put(0, 1);  // no transform
    bits.put(0, 1);  // no colour cache
    bits.put(0, 1);  // one group of codes
    for (const quint32 symbol : { 0x80u, 0x20u, 0xC0u, 0xFFu, 0u }) {  // green, red, blue, alpha, distance
        bits.put(1, 1);  // simple
        bits.put(0, 1);  // one symbol
        bits.put(1, 1);  // of eight bits
        bits.put(symbol, 8);
    }
    return bits.bytes();
}

void appendRiffChunk(QByteArray& riff, const char* name, const QByteArray& data)
{
    riff.append(name, 4);
    appendLittleEndian32(riff, quint32(data.size()));
    riff.append(data);
    if (data.size() % 2)
        riff.append('\0');
}

void appendLittleEndian24(QByteArray& bytes, quint32 value)
{
    for (int shift = 0; shift < 24; shift += 8)
        bytes.append(char((value >> shift) & 0xFF));
}

} // namespace

QByteArray animatedWebp(const QSize& canvas, int frames)
{
    QByteArray header;
    header.append(char(0x02)).append(QByteArray(3, '\0'));  // animated
    appendLittleEndian24(header, quint32(canvas.width() - 1));
    appendLittleEndian24(header, quint32(canvas.height() - 1));
    QByteArray animation;
    appendLittleEndian32(animation, 0);  // background
    appendLittleEndian16(animation, 0);  // loops for ever
    QByteArray frameChunk;
    appendRiffChunk(frameChunk, "VP8L", solidLossless(canvas));
    QByteArray frame;
    appendLittleEndian24(frame, 0);
    appendLittleEndian24(frame, 0);
    appendLittleEndian24(frame, quint32(canvas.width() - 1));
    appendLittleEndian24(frame, quint32(canvas.height() - 1));
    appendLittleEndian24(frame, 100);
    frame.append('\0');
    frame.append(frameChunk);
    QByteArray body("WEBP");
    appendRiffChunk(body, "VP8X", header);
    appendRiffChunk(body, "ANIM", animation);
    for (int i = 0; i < frames; ++i)
        appendRiffChunk(body, "ANMF", frame);
    QByteArray riff("RIFF");
    appendLittleEndian32(riff, quint32(body.size()));
    return riff + body;
}

SlowPictureHooks::SlowPictureHooks()
    : hooks_(qgetenv("ZADUDOZERE_TEST_HOOKS"))
{
    qputenv("ZADUDOZERE_TEST_HOOKS", "1");
    ui::PictureDecoder::setDeadline(std::chrono::minutes(10));
}

SlowPictureHooks::~SlowPictureHooks()
{
    qputenv("ZADUDOZERE_TEST_HOOKS", hooks_);
    ui::PictureDecoder::setDeadline(std::nullopt);
}

} // namespace zd::test
