#include "ui/design/JpegLayout.h"

#include <QIODevice>

#include <csetjmp>
#include <cstdio>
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

} // namespace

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
