#pragma once

#include <QtGlobal>

#include <optional>

class QIODevice;

// What a JPEG's own markers tell about decoding it before the decoder is asked: the memory (read
// by libjpeg itself, so that the picture reader and the decoder never disagree about a file) and
// the work, which grows with every scan however few bytes the scan takes.
namespace zd::ui::JpegLayout {

// The work of decoding: the scans, and the coefficients the decoder walks over all of them (each
// scan walks its band of coefficients in every block of its components, even when its data is a
// few bytes of end-of-band runs). A plain photo is one pass over its coefficients, a progressive
// one about three.
struct ScanWork {
    int scans = 0;
    qint64 coefficients = 0;
    int width = 0;  // the canvas the frame claims
    int height = 0;
};

// More scans than any encoder writes (a progressive photo has up to a dozen or two).
inline constexpr int maxScans = 100;
// Three passes of a progressive picture at the largest canvas the picture reader lets libjpeg
// hold (224 MiB of coefficients, 1.8 million blocks): about as long as the largest photo takes.
inline constexpr qint64 maxCoefficients = qint64(224) * 1024 * 1024 / 128 * 64 * 3;

// Whether the work stays within the limits: the scans, and the coefficients walked when there is
// more than one scan (one scan is one pass, decoded a row of blocks at a time, and bounded by the
// canvas the picture reader allows).
bool bounded(const ScanWork& work);

// The bytes libjpeg keeps for the whole picture whatever scale it decodes at: the coefficients of
// every block, which it holds when the picture comes in more than one scan (progressive, or its
// colour components in scans of their own). 0 for a picture of one scan, which is decoded a row of
// blocks at a time. Nothing when the header cannot be read. Reads from the device's current
// position and puts it back.
std::optional<qint64> wholeCoefficientBytes(QIODevice& device);

// The work of the scans, walked marker by marker up to the end of the picture (the coefficient
// data is skipped, never decoded); the walk stops as soon as the work passes a limit. Nothing when
// there is no frame before the first scan. Reads from the device's current position and puts it
// back.
std::optional<ScanWork> scanWork(QIODevice& device);

} // namespace zd::ui::JpegLayout
