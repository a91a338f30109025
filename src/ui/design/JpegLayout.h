#pragma once

#include <QtGlobal>

#include <optional>

class QIODevice;

// What a JPEG's own header tells about the memory its decoding takes, read by libjpeg itself, so
// that the picture reader and the decoder never disagree about a file.
namespace zd::ui::JpegLayout {

// The bytes libjpeg keeps for the whole picture whatever scale it decodes at: the coefficients of
// every block, which it holds when the picture comes in more than one scan (progressive, or its
// colour components in scans of their own). 0 for a picture of one scan, which is decoded a row of
// blocks at a time. Nothing when the header cannot be read. Reads from the device's current
// position and puts it back.
std::optional<qint64> wholeCoefficientBytes(QIODevice& device);

} // namespace zd::ui::JpegLayout
