#pragma once

#include <QtGlobal>

#include <cerrno>
#include <cstring>

#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

// What the program and its picture decoding helper say to each other. The helper is started once
// and loads the image plugins; for each process the program wants, it hands the helper one end of
// a new socket (SCM_RIGHTS over the helper's standard input, one byte with it), and the helper forks
// a process of its own onto it. That process says it is ready (with a descriptor the program
// ends it by), then reads many pictures, one after another: a request (the shape, the size and
// the picture's bytes), then an answer (a decoded picture of 32 bits a pixel, its rows one after
// the other, or none). Both ends are built together, so plain fields in the machine's own byte
// order.
namespace zd::ui::PictureDecoderWire {

inline constexpr quint32 requestMagic = 0x5A445031;  // "ZDP1"
inline constexpr quint32 pictureMagic = 0x5A444931;  // "ZDI1"
inline constexpr quint32 nothingMagic = 0x5A444930;  // "ZDI0"
// The process spent the CPU time of its deadline and ends without a picture.
inline constexpr quint32 outOfTimeMagic = 0x5A444954;  // "ZDIT"
// Written by a picture's process once it has taken its limits and before it reads a request.
inline constexpr quint32 readyMagic = 0x5A445252;  // "ZDRR"
// Written by the helper over its own socket as it starts, before it loads its plugins: a helper
// that has said it is a slow one still starting, not a silent one.
inline constexpr quint32 startedMagic = 0x5A445353;  // "ZDSS"

// A request may carry the test markers (see the helper): only the tests' own requests do.
inline constexpr quint32 testMarkersFlag = 1;

// The helper's argument that keeps its processes in the namespaces the program runs in (tests of
// the fallback where the kernel refuses namespaces of their own).
inline constexpr char noNamespacesArgument[] = "--no-namespaces";

// What a process is kept apart by, besides its filter and limits.
inline constexpr quint32 ownUsers = 1;      // a user namespace of its own
inline constexpr quint32 ownProcesses = 2;  // a PID namespace of its own: it sees no other process
inline constexpr quint32 ownNetwork = 4;    // a network namespace of its own: no interface, no abstract socket

// Sent once by a picture's process, with a descriptor for it (a pidfd) beside it where the kernel
// makes one: the program ends the process by it, never by a number that may have passed on.
struct Ready {
    quint32 magic = readyMagic;
    qint32 pid = 0;  // as the program sees it
    quint32 apart = 0;  // ownUsers | ownProcesses | ownNetwork
};

struct Request {
    quint32 magic = requestMagic;
    quint32 shape = 0;  // PictureReader::Shape
    quint32 width = 0;
    quint32 height = 0;
    quint32 bytes = 0;  // the picture's, which follow
    quint32 flags = 0;
    quint32 deadlineMs = 0;  // the CPU time the picture may take, after which its process ends itself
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

// Bytes and room for one descriptor beside them (SCM_RIGHTS). Not to be copied: the message points
// into it.
struct DescriptorMessage {
    DescriptorMessage(void* bytes, size_t size)
        : data { bytes, size }
    {
        message.msg_iov = &data;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
    }
    DescriptorMessage(const DescriptorMessage&) = delete;
    DescriptorMessage& operator=(const DescriptorMessage&) = delete;

    iovec data;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr message {};
};

// `size` bytes over `socket`, with a descriptor beside them unless it is -1. Whether all went.
inline bool sendWithDescriptor(int socket, const void* bytes, size_t size, int descriptor)
{
    DescriptorMessage out(const_cast<void*>(bytes), size);
    if (descriptor >= 0) {
        cmsghdr* header = CMSG_FIRSTHDR(&out.message);
        header->cmsg_level = SOL_SOCKET;
        header->cmsg_type = SCM_RIGHTS;
        header->cmsg_len = CMSG_LEN(sizeof(int));
        std::memcpy(CMSG_DATA(header), &descriptor, sizeof descriptor);
    } else {
        out.message.msg_control = nullptr;
        out.message.msg_controllen = 0;
    }
    ssize_t sent = -1;
    do
        sent = ::sendmsg(socket, &out.message, MSG_NOSIGNAL);
    while (sent < 0 && errno == EINTR);
    return sent == ssize_t(size);
}

// Up to `size` bytes from `socket` (`flags` as for recvmsg) and the descriptor sent with them
// (closed on exec), or -1 when none came. `received` is what arrived: 0 once the other end has gone.
inline int receiveWithDescriptor(int socket, void* bytes, size_t size, int flags, ssize_t& received)
{
    DescriptorMessage in(bytes, size);
    do
        received = ::recvmsg(socket, &in.message, flags | MSG_CMSG_CLOEXEC);
    while (received < 0 && errno == EINTR);
    int descriptor = -1;
    for (const cmsghdr* header = received > 0 ? CMSG_FIRSTHDR(&in.message) : nullptr; header;
         header = CMSG_NXTHDR(&in.message, const_cast<cmsghdr*>(header))) {
        if (header->cmsg_level == SOL_SOCKET && header->cmsg_type == SCM_RIGHTS) {
            const int count = int((header->cmsg_len - CMSG_LEN(0)) / sizeof(int));
            for (int i = 0; i < count; ++i) {
                int passed = -1;
                std::memcpy(&passed, CMSG_DATA(header) + i * sizeof(int), sizeof passed);
                if (descriptor < 0)
                    descriptor = passed;
                else
                    ::close(passed);  // one was asked for: the rest are not kept open
            }
        }
    }
    return descriptor;
}

// One byte over `socket`, with a descriptor: how the program hands the helper each process's
// socket. Whether it went.
inline bool sendDescriptor(int socket, int descriptor)
{
    const char byte = 0;
    return sendWithDescriptor(socket, &byte, 1, descriptor);
}

// The descriptor sent with the next byte over `socket` (closed on exec); a byte without one is
// passed over. -1 once the other end has gone.
inline int receiveDescriptor(int socket)
{
    for (;;) {
        char byte = 0;
        ssize_t received = 0;
        const int descriptor = receiveWithDescriptor(socket, &byte, 1, 0, received);
        if (received <= 0)
            return -1;
        if (descriptor >= 0)
            return descriptor;
    }
}

} // namespace zd::ui::PictureDecoderWire
