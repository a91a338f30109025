#include "ui/design/JpegLayout.h"

#include <QIODevice>

#include <QVarLengthArray>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>

#include <jpeglib.h>

namespace zd::ui::JpegLayout {

namespace {

constexpr qint64 chunkBytes = 4096;
// What libjpeg's own sources hand over at the end of the data: an end marker, so a cut header
// ends the reading with an error instead of a wait for more.
constexpr JOCTET endOfImage[2] = { 0xFF, JPEG_EOI };

struct Source {
    jpeg_source_mgr manager;  // first, so that libjpeg's pointer to it is one to the whole
    QIODevice* device;
    JOCTET buffer[chunkBytes];
};

struct Failure {
    jpeg_error_mgr manager;  // first, as above
    std::jmp_buf jump;
};

Source& sourceOf(j_decompress_ptr info)
{
    return *reinterpret_cast<Source*>(info->src);
}

void startSource(j_decompress_ptr) {}

boolean fillSource(j_decompress_ptr info)
{
    Source& source = sourceOf(info);
    const qint64 read = source.device->read(reinterpret_cast<char*>(source.buffer), chunkBytes);
    if (read <= 0) {
        source.manager.next_input_byte = endOfImage;
        source.manager.bytes_in_buffer = sizeof endOfImage;
    } else {
        source.manager.next_input_byte = source.buffer;
        source.manager.bytes_in_buffer = size_t(read);
    }
    return TRUE;
}

void skipSource(j_decompress_ptr info, long count)
{
    if (count <= 0)
        return;
    Source& source = sourceOf(info);
    if (size_t(count) <= source.manager.bytes_in_buffer) {
        source.manager.next_input_byte += count;
        source.manager.bytes_in_buffer -= size_t(count);
        return;
    }
    source.device->skip(count - qint64(source.manager.bytes_in_buffer));
    source.manager.bytes_in_buffer = 0;
}

void endSource(j_decompress_ptr) {}

[[noreturn]] void fail(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<Failure*>(info->err)->jump, 1);
}

// A damaged file is the decoder's to judge; nothing is printed.
void keepQuiet(j_common_ptr) {}

qint64 coefficientBytes(const jpeg_decompress_struct& info)
{
    if (!info.progressive_mode && info.comps_in_scan >= info.num_components)
        return 0;
    // As libjpeg sizes its whole-picture arrays: block rows and columns rounded up to the
    // component's sampling factors, 64 coefficients of two bytes a block.
    qint64 bytes = 0;
    for (int i = 0; i < info.num_components; ++i) {
        const jpeg_component_info& component = info.comp_info[i];
        const auto roundedUp = [](qint64 value, qint64 step) { return (value + step - 1) / step * step; };
        bytes += roundedUp(component.width_in_blocks, component.h_samp_factor)
            * roundedUp(component.height_in_blocks, component.v_samp_factor) * qint64(sizeof(JBLOCK));
    }
    return bytes;
}

// Only plain values live here: libjpeg leaves through longjmp, which runs no destructor.
qint64 readHeader(jpeg_decompress_struct& info, Failure& failure, Source& source)
{
    info.err = jpeg_std_error(&failure.manager);
    failure.manager.error_exit = fail;
    failure.manager.output_message = keepQuiet;
    if (setjmp(failure.jump))
        return -1;
    jpeg_create_decompress(&info);
    source.manager.init_source = startSource;
    source.manager.fill_input_buffer = fillSource;
    source.manager.skip_input_data = skipSource;
    source.manager.resync_to_restart = jpeg_resync_to_restart;
    source.manager.term_source = endSource;
    info.src = &source.manager;
    if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK)
        return -1;
    return coefficientBytes(info);
}

// The file read forward in chunks, for walking its markers.
class Bytes {
public:
    explicit Bytes(QIODevice& device)
        : device_(device)
    {
    }

    // The next byte, or -1 at the end.
    int next()
    {
        if (at_ == buffer_.size() && !refill())
            return -1;
        return quint8(buffer_[at_++]);
    }

    // The next two bytes as a big-endian number, or -1 at the end.
    int next16()
    {
        const int high = next();
        const int low = next();
        return high < 0 || low < 0 ? -1 : high << 8 | low;
    }

    bool skip(qint64 count)
    {
        const qint64 inBuffer = std::min<qint64>(count, buffer_.size() - at_);
        at_ += inBuffer;
        count -= inBuffer;
        return count == 0 || device_.skip(count) == count;
    }

    // The code of the next marker, past whatever stands before it (coefficient data, in which a
    // 0xFF is followed by a stuffed zero or is a restart marker, or bytes a damaged file has
    // between segments, which libjpeg skips too); -1 at the end.
    int nextMarker()
    {
        for (;;) {
            if (!findFF())
                return -1;
            int code = next();
            while (code == 0xFF)
                code = next();
            if (code < 0)
                return -1;
            if (code != 0 && (code < 0xD0 || code > 0xD7))
                return code;
        }
    }

private:
    bool findFF()
    {
        for (;;) {
            if (at_ == buffer_.size() && !refill())
                return false;
            const char* from = buffer_.constData() + at_;
            const void* found = std::memchr(from, 0xFF, size_t(buffer_.size() - at_));
            if (found) {
                at_ += static_cast<const char*>(found) - from + 1;
                return true;
            }
            at_ = buffer_.size();
        }
    }

    bool refill()
    {
        buffer_ = device_.read(chunkBytes * 16);
        at_ = 0;
        return !buffer_.isEmpty();
    }

    QIODevice& device_;
    QByteArray buffer_;
    qsizetype at_ = 0;
};

struct Component {
    int id = 0;
    int horizontal = 1;
    int vertical = 1;
};

struct Frame {
    bool progressive = false;
    int width = 0;
    int height = 0;
    QVarLengthArray<Component, 4> components;
    int maxHorizontal = 1;
    int maxVertical = 1;

    static qint64 blocksAcross(qint64 pixels, int factor, int maxFactor)
    {
        return ((pixels * factor + maxFactor - 1) / maxFactor + 7) / 8;
    }

    // The blocks a scan of this component walks: its own in a scan of it alone, the blocks of
    // whole MCUs (rounded up to the sampling factors) in an interleaved one.
    qint64 blocks(const Component& component, bool interleaved) const
    {
        if (!interleaved)
            return blocksAcross(width, component.horizontal, maxHorizontal)
                * blocksAcross(height, component.vertical, maxVertical);
        const qint64 mcusAcross = (width + 8 * maxHorizontal - 1) / (8 * maxHorizontal);
        const qint64 mcusDown = (height + 8 * maxVertical - 1) / (8 * maxVertical);
        return mcusAcross * component.horizontal * mcusDown * component.vertical;
    }
};

bool isFrameMarker(int code)
{
    // SOF0 to SOF15, but for DHT (C4), JPG (C8) and DAC (CC).
    return code >= 0xC0 && code <= 0xCF && code != 0xC4 && code != 0xC8 && code != 0xCC;
}

bool readFrame(Bytes& bytes, int code, int length, Frame& frame)
{
    frame.progressive = code == 0xC2 || code == 0xC6 || code == 0xCA || code == 0xCE;
    if (length < 6 || bytes.next() < 0)
        return false;
    frame.height = bytes.next16();
    frame.width = bytes.next16();
    const int count = bytes.next();
    if (frame.height <= 0 || frame.width <= 0 || count <= 0 || length != 6 + 3 * count)
        return false;
    for (int i = 0; i < count; ++i) {
        Component component;
        component.id = bytes.next();
        const int sampling = bytes.next();
        if (component.id < 0 || bytes.next() < 0 || sampling < 0x11)
            return false;
        component.horizontal = std::max(sampling >> 4, 1);
        component.vertical = std::max(sampling & 0x0F, 1);
        frame.maxHorizontal = std::max(frame.maxHorizontal, component.horizontal);
        frame.maxVertical = std::max(frame.maxVertical, component.vertical);
        frame.components.append(component);
    }
    return true;
}

// The coefficients one scan walks: its band (a sequential scan always has all 64) in every block
// of its components. Nothing when the scan's header does not fit the frame.
std::optional<qint64> scanCoefficients(Bytes& bytes, int length, const Frame& frame)
{
    const int count = bytes.next();
    if (count <= 0 || length != 4 + 2 * count)
        return std::nullopt;
    QVarLengthArray<const Component*, 4> components;
    for (int i = 0; i < count; ++i) {
        const int id = bytes.next();
        if (bytes.next() < 0)
            return std::nullopt;
        const auto found = std::find_if(frame.components.begin(), frame.components.end(),
                                        [id](const Component& component) { return component.id == id; });
        if (found == frame.components.end())
            return std::nullopt;
        components.append(&*found);
    }
    const int first = bytes.next();
    const int last = bytes.next();
    if (first < 0 || last < 0 || bytes.next() < 0)
        return std::nullopt;
    const qint64 band = frame.progressive && first <= last && last < 64 ? last - first + 1 : 64;
    qint64 coefficients = 0;
    for (const Component* component : components)
        coefficients += frame.blocks(*component, count > 1) * band;
    return coefficients;
}

std::optional<ScanWork> walkScans(Bytes& bytes)
{
    if (bytes.next() != 0xFF || bytes.next() != 0xD8)
        return std::nullopt;
    std::optional<Frame> frame;
    ScanWork work;
    for (;;) {
        const int code = bytes.nextMarker();
        if (code < 0 || code == 0xD9)
            break;
        if (code == 0x01 || (code >= 0xD0 && code <= 0xD8))
            continue;  // markers without a segment
        const int length = bytes.next16();
        if (length < 2)
            break;
        if (isFrameMarker(code) && !frame) {
            frame.emplace();
            if (!readFrame(bytes, code, length - 2, *frame))
                return std::nullopt;
        } else if (code == 0xDA) {
            if (!frame)
                return std::nullopt;
            const std::optional<qint64> coefficients = scanCoefficients(bytes, length - 2, *frame);
            if (!coefficients)
                break;
            ++work.scans;
            work.coefficients += *coefficients;
            if (!bounded(work))
                break;
        } else if (!bytes.skip(length - 2)) {
            break;
        }
    }
    if (!frame)
        return std::nullopt;
    work.width = frame->width;
    work.height = frame->height;
    return work;
}

} // namespace

bool bounded(const ScanWork& work)
{
    return work.scans <= maxScans && (work.scans <= 1 || work.coefficients <= maxCoefficients);
}

std::optional<ScanWork> scanWork(QIODevice& device)
{
    if (device.isSequential())
        return std::nullopt;
    const qint64 start = device.pos();
    Bytes bytes(device);
    const std::optional<ScanWork> work = walkScans(bytes);
    device.seek(start);
    return work;
}

std::optional<qint64> wholeCoefficientBytes(QIODevice& device)
{
    if (device.isSequential())
        return std::nullopt;
    const qint64 start = device.pos();
    jpeg_decompress_struct info {};
    Failure failure {};
    auto source = std::make_unique<Source>();
    source->device = &device;
    const qint64 bytes = readHeader(info, failure, *source);
    jpeg_destroy_decompress(&info);
    device.seek(start);
    if (bytes < 0)
        return std::nullopt;
    return bytes;
}

} // namespace zd::ui::JpegLayout
