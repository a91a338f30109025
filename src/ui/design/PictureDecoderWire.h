#pragma once

#include <QtGlobal>

#include <cstring>

// What the program and its picture decoding helper say to each other. The helper is started once
// and loads the image plugins; for each picture the program hands it one end of a new socket
// (SCM_RIGHTS over the helper's standard input, one byte with it), and the helper forks a process
// of its own for that picture. Over the picture's socket: the process says it is ready, then a
// request (the shape, the size and the picture's bytes), then an answer (a decoded picture of 32
// bits a pixel, row after row, or none). Both ends are built together, so plain fields in the
// machine's own byte order.
namespace zd::ui::PictureDecoderWire {

inline constexpr quint32 requestMagic = 0x5A445031;  // "ZDP1"
inline constexpr quint32 pictureMagic = 0x5A444931;  // "ZDI1"
inline constexpr quint32 nothingMagic = 0x5A444930;  // "ZDI0"
// Written by the helper once its plugins are loaded, before it reads a request.
inline constexpr quint32 readyMagic = 0x5A445252;  // "ZDRR"

// A request may carry the test markers (see the helper): only the tests' own requests do.
inline constexpr quint32 testMarkersFlag = 1;

struct Request {
    quint32 magic = requestMagic;
    quint32 shape = 0;  // PictureReader::Shape
    quint32 width = 0;
    quint32 height = 0;
    quint32 bytes = 0;  // the picture's, which follow
    quint32 flags = 0;
    quint32 deadlineMs = 0;  // after which the helper ends itself, should the program not end it
};

struct Answer {
    quint32 magic = nothingMagic;
    quint32 width = 0;
    quint32 height = 0;
    quint32 format = 0;  // QImage::Format_RGB32 or QImage::Format_ARGB32_Premultiplied
};

// Inputs that make the helper crash or never end, for the tests of what the program does then;
// a picture format's signature first, so that the screening in front lets them through.
inline constexpr char crashMarker[] = "\x89PNG\r\n\x1a\nzd-test-crash";
inline constexpr char loopMarker[] = "\x89PNG\r\n\x1a\nzd-test-loop";

} // namespace zd::ui::PictureDecoderWire
