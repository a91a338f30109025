#include "ui/design/GifLayout.h"

#include <QIODevice>

#include <algorithm>
#include <array>

namespace zd::ui::GifLayout {

namespace {

constexpr int tableSize = 4096;
// The longest string one code stands for in the decoder (its stack holds at most this many).
constexpr int longestString = 2 * tableSize;

// Counts the pixels LZW codes stand for without making them: the lengths of the table's strings
// are followed as the decoder builds the table. A code the table does not hold yet is counted as
// the decoder reads it (the previous string and one pixel more); one it could never hold, as the
// longest string, so the count is never less than what the decoder makes.
class PixelCount {
public:
    explicit PixelCount(int minimumCodeSize)
        : clear_(1 << minimumCodeSize)
        , minimumCodeSize_(minimumCodeSize)
    {
        std::fill(lengths_.begin(), lengths_.begin() + clear_, quint16(1));
        reset();
    }

    // The pixels the codes read so far stand for; the data that follows the end code is never read.
    qint64 pixels() const { return pixels_; }
    // The codes read so far, clear codes included, which stand for no pixel at all.
    qint64 codes() const { return codes_; }
    // Clear codes with no other code since the last one: an encoder never writes them.
    int idleClears() const { return idleClears_; }
    bool ended() const { return ended_; }

    void feed(quint8 byte)
    {
        accumulated_ |= quint32(byte) << filled_;
        filled_ += 8;
        while (filled_ >= codeSize_ && !ended_) {
            const int code = int(accumulated_ & ((1u << codeSize_) - 1));
            accumulated_ >>= codeSize_;
            filled_ -= codeSize_;
            take(code);
        }
    }

private:
    // Nothing of the table is cleared: an entry past next_ is never read before it is written
    // again, so a run of clear codes costs no more than any other codes.
    void reset()
    {
        codeSize_ = minimumCodeSize_ + 1;
        next_ = clear_ + 2;
        previous_ = -1;
    }

    void take(int code)
    {
        ++codes_;
        if (code == clear_) {
            if (previous_ < 0)
                ++idleClears_;
            reset();
            return;
        }
        if (code == clear_ + 1) {
            ended_ = true;
            return;
        }
        if (previous_ < 0) {
            // The first code after a clear: one pixel, whatever the code.
            pixels_ += 1;
            previous_ = code;
            return;
        }
        const int grown = std::min(lengths_[size_t(previous_)] + 1, longestString);
        pixels_ += code < next_ ? lengths_[size_t(code)] : grown;
        if (next_ < tableSize) {
            lengths_[size_t(next_)] = quint16(grown);
            ++next_;
            if (next_ == (1 << codeSize_) && codeSize_ < 12)
                ++codeSize_;
        }
        previous_ = code;
    }

    const int clear_;
    const int minimumCodeSize_;
    int codeSize_ = 0;
    int next_ = 0;
    int previous_ = -1;
    std::array<quint16, tableSize> lengths_ {};
    quint32 accumulated_ = 0;
    int filled_ = 0;
    qint64 pixels_ = 0;
    qint64 codes_ = 0;
    int idleClears_ = 0;
    bool ended_ = false;
};

// The file read forward byte by byte (through the device's own buffer).
class Reader {
public:
    explicit Reader(QIODevice& device)
        : device_(device)
    {
    }

    int next()
    {
        char byte = 0;
        return device_.getChar(&byte) ? quint8(byte) : -1;
    }

    QByteArray take(qint64 count)
    {
        QByteArray bytes = device_.read(count);
        return bytes.size() == count ? bytes : QByteArray();
    }

    // The sub-blocks of an extension, each a length and that many bytes, up to the empty one;
    // false when the file ends first.
    bool skipSubBlocks(QByteArray* kept = nullptr)
    {
        for (;;) {
            const int length = next();
            if (length < 0)
                return false;
            if (kept)
                kept->append(char(length));
            if (length == 0)
                return true;
            const QByteArray block = take(length);
            if (block.isEmpty())
                return false;
            if (kept)
                kept->append(block);
        }
    }

private:
    QIODevice& device_;
};

quint16 littleEndian16(const QByteArray& bytes, qsizetype at)
{
    return quint16(quint8(bytes[at]) | quint8(bytes[at + 1]) << 8);
}

qint64 colourTableBytes(quint8 flags)
{
    return (flags & 0x80) ? 3 * (qint64(2) << (flags & 0x07)) : 0;
}

// The data in sub-blocks of at most 255 bytes, then the empty one that ends them.
QByteArray subBlocks(const QByteArray& data)
{
    QByteArray blocks;
    blocks.reserve(data.size() + data.size() / 255 + 2);
    for (qsizetype at = 0; at < data.size(); at += 255) {
        const qsizetype length = std::min<qsizetype>(255, data.size() - at);
        blocks.append(char(length)).append(data.constData() + at, length);
    }
    return blocks.append('\0');
}

// The frame's compressed data up to the code that fills its last pixel (or its end code, or the
// end of the file). An encoder writes a code for at most every pixel and a clear code at most as
// often, never two clear codes in a row, so codes past twice the pixels and clear codes that stand
// for nothing (megabytes of them) are cut off too.
QByteArray frameData(Reader& reader, int minimumCodeSize, qint64 framePixels)
{
    constexpr int mostIdleClears = 8;
    PixelCount count(minimumCodeSize);
    const qint64 mostCodes = 2 * framePixels + tableSize;
    const auto full = [&] {
        return count.pixels() >= framePixels || count.ended() || count.codes() > mostCodes
            || count.idleClears() > mostIdleClears;
    };
    QByteArray data;
    for (;;) {
        if (full())
            return data;
        const int length = reader.next();
        if (length <= 0)
            return data;
        const QByteArray block = reader.take(length);
        if (block.isEmpty())
            return data;
        for (qsizetype at = 0; at < block.size(); ++at) {
            count.feed(quint8(block[at]));
            if (full())
                return data.append(block.constData(), at + 1);
        }
        data.append(block);
    }
}

} // namespace

std::optional<FirstFrame> firstFrame(QIODevice& device)
{
    Reader reader(device);
    // Signature, version, canvas size, flags, background, aspect.
    const QByteArray header = reader.take(13);
    if (header.isEmpty() || !(header.startsWith("GIF87a") || header.startsWith("GIF89a")))
        return std::nullopt;
    const QByteArray globalColours = reader.take(colourTableBytes(quint8(header[10])));
    if (colourTableBytes(quint8(header[10])) != 0 && globalColours.isEmpty())
        return std::nullopt;
    QByteArray control;  // the frame's transparency and the like, the last one before it
    for (;;) {
        const int introducer = reader.next();
        if (introducer == 0x21) {
            const int label = reader.next();
            QByteArray kept;
            if (label < 0 || !reader.skipSubBlocks(label == 0xF9 ? &kept : nullptr))
                return std::nullopt;
            if (label == 0xF9)
                control = QByteArray("\x21\xf9", 2) + kept;
            continue;
        }
        if (introducer != 0x2C)
            return std::nullopt;  // the trailer, the end of the file or damage: no frame
        // Position, size, flags; then its own colours, the LZW code size and the data.
        const QByteArray descriptor = reader.take(9);
        if (descriptor.isEmpty())
            return std::nullopt;
        const qint64 localBytes = colourTableBytes(quint8(descriptor[8]));
        const QByteArray localColours = reader.take(localBytes);
        const int minimumCodeSize = reader.next();
        if ((localBytes != 0 && localColours.isEmpty()) || minimumCodeSize < 1 || minimumCodeSize > 11)
            return std::nullopt;
        const QSize frame(littleEndian16(descriptor, 4), littleEndian16(descriptor, 6));
        const QByteArray data = frameData(reader, minimumCodeSize, qint64(frame.width()) * frame.height());
        FirstFrame first;
        first.frame = frame;
        first.gif = header + globalColours + control + char(0x2C) + descriptor + localColours + char(minimumCodeSize)
            + subBlocks(data) + char(0x3B);
        return first;
    }
}

} // namespace zd::ui::GifLayout
