#pragma once

#include <QByteArray>
#include <QSize>

#include <optional>

class QIODevice;

// A GIF as the picture reader hands it to the decoder: its first frame only, and of that frame's
// compressed data only as much as fills the frame. Each LZW code may stand for thousands of
// pixels, and the decoder goes on through every code after the frame is full, so a few megabytes
// could keep it busy for minutes; what follows the frame's last pixel is never shown anyway.
namespace zd::ui::GifLayout {

struct FirstFrame {
    QByteArray gif;  // a GIF of that frame alone: header, colours, its transparency, the frame
    QSize frame;     // the frame's own size, which the decoder walks whatever the canvas
};

// The first frame, cut where its data has stood for every pixel of the frame (a frame whose data
// ends early keeps what it has). Nothing when the data is no GIF or holds no frame. Reads from the
// device's current position to the end of the frame's data, never further.
std::optional<FirstFrame> firstFrame(QIODevice& device);

} // namespace zd::ui::GifLayout
