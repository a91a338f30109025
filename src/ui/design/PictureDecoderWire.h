#pragma once

#include <QtGlobal>

#include <cerrno>
#include <cstring>

#include <sys/socket.h>
#include <sys/uio.h>

// What the program and its picture decoding helper say to each other. The helper is started once
// and loads the image plugins; for each picture the program hands it one end of a new socket
// (SCM_RIGHTS over the helper's standard input, one byte with it), and the helper forks a process
// of its own for that picture at once (the program hands over a few ahead of its pictures, so
// that their processes wait ready). Over the picture's socket: the process says it is ready, then a
// request (the shape, the size and the picture's bytes), then an answer (a decoded picture of 32
// bits a pixel, its rows one after the other, or none). Both ends are built together, so plain
// fields in the machine's own byte order.
namespace zd::ui::PictureDecoderWire {

inline constexpr quint32 requestMagic = 0x5A445031;  // "ZDP1"
inline constexpr quint32 pictureMagic = 0x5A444931;  // "ZDI1"
inline constexpr quint32 nothingMagic = 0x5A444930;  // "ZDI0"
// The process spent the CPU time of its deadline and ends without a picture.
inline constexpr quint32 outOfTimeMagic = 0x5A444954;  // "ZDIT"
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
    quint32 deadlineMs = 0;  // the CPU time the process may spend, after which it ends itself
    quint32 waitMs = 0;      // the wall-clock time the program waits, after which the process ends too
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

// One byte and room for one descriptor beside it (SCM_RIGHTS), as both ends pass each picture's
// socket. Not to be copied: the message points into it.
struct DescriptorMessage {
    DescriptorMessage()
    {
        message.msg_iov = &data;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
    }
    DescriptorMessage(const DescriptorMessage&) = delete;
    DescriptorMessage& operator=(const DescriptorMessage&) = delete;

    char byte = 0;
    iovec data { &byte, 1 };
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr message {};
};

// One byte over `socket`, with a descriptor: how the program hands the helper each picture's
// socket. Whether it went.
inline bool sendDescriptor(int socket, int descriptor)
{
    DescriptorMessage out;
    cmsghdr* header = CMSG_FIRSTHDR(&out.message);
    header->cmsg_level = SOL_SOCKET;
    header->cmsg_type = SCM_RIGHTS;
    header->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(header), &descriptor, sizeof descriptor);
    ssize_t sent = -1;
    do
        sent = ::sendmsg(socket, &out.message, MSG_NOSIGNAL);
    while (sent < 0 && errno == EINTR);
    return sent == 1;
}

// The descriptor sent with the next byte over `socket` (closed on exec); a byte without one is
// passed over. -1 once the other end has gone.
inline int receiveDescriptor(int socket)
{
    for (;;) {
        DescriptorMessage in;
        const ssize_t got = ::recvmsg(socket, &in.message, MSG_CMSG_CLOEXEC);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return -1;
        const cmsghdr* header = CMSG_FIRSTHDR(&in.message);
        if (header && header->cmsg_level == SOL_SOCKET && header->cmsg_type == SCM_RIGHTS) {
            int descriptor = -1;
            std::memcpy(&descriptor, CMSG_DATA(header), sizeof descriptor);
            return descriptor;
        }
    }
}

} // namespace zd::ui::PictureDecoderWire
