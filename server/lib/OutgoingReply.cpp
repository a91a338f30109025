/*
 * Queues the parts of a reply and sends them in order through a socket without blocking. Bytes in
 * memory go out directly, file stretches go by sendfile, and other providers fill piece_, which
 * must be sent in full before the queue is looked at again. Offsets are kept between calls, so
 * after Waiting the next sendTo carries on where the last one stopped.
 */
#include "OutgoingReply.h"

#include <sys/sendfile.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

namespace zd::server {

void OutgoingReply::append(const char* data, std::size_t size)
{
    if (size == 0)
        return;
    // The head comes in a few writes; they go out as one stretch.
    if (parts_.empty() || parts_.back().provider)
        parts_.emplace_back();
    parts_.back().bytes.append(data, size);
}

void OutgoingReply::append(std::string bytes)
{
    if (bytes.empty())
        return;
    parts_.push_back(Part { std::move(bytes), {}, 0, 0 });
}

void OutgoingReply::appendProvided(httplib::ContentProvider provider, std::size_t offset, std::size_t length)
{
    if (length == 0)
        return;
    parts_.push_back(Part { {}, std::move(provider), offset, offset + length });
}

void OutgoingReply::appendProduced(httplib::ContentProvider provider, bool chunked)
{
    Part part;
    part.provider = std::move(provider);
    part.produced = true;
    part.chunked = chunked;
    parts_.push_back(std::move(part));
}

std::size_t OutgoingReply::heldBytes() const
{
    // Capacity, not size, because that is the memory really held.
    std::size_t held = piece_.capacity();
    for (const Part& part : parts_) {
        held += part.bytes.capacity();
        // A file's content goes from its pages to the socket and never fills piece_, so it needs
        // no room.
        if (part.provider && !part.provider.target<FileContent>())
            held += replyPieceAllowance;
    }
    return held;
}

OutgoingReply::Progress OutgoingReply::sendTo(int socket, std::size_t turn)
{
    for (std::size_t taken = 0; taken < turn;) {
        const char* data = nullptr;
        std::size_t size = 0;
        bool more = parts_.size() > 1;
        // A piece comes before the queue. Its part is still at the front, but with its offset
        // already moved past the piece, so that offset tells only whether more will follow.
        if (pieceSent_ < piece_.size()) {
            data = piece_.data() + pieceSent_;
            size = piece_.size() - pieceSent_;
            const Part& front = parts_.front();
            more = more || (front.produced ? !front.finished : front.offset < front.end);
        } else if (parts_.empty()) {
            return Progress::Done;
        } else if (Part& part = parts_.front(); part.provider) {
            // A provider's part is removed on the pass after its last piece has gone, since this
            // branch is reached only with piece_ used up.
            if (part.produced ? part.finished : part.offset == part.end) {
                parts_.pop_front();
            } else if (part.produced) {
                if (!produceNext(part))
                    return Progress::Failed;
            } else if (const auto* file = part.provider.target<FileContent>()) {
                const ssize_t sent = sendFromFile(socket, *file, part, turn - taken);
                if (sent <= 0)
                    return sent < 0 ? Progress::Failed : Progress::Waiting;
                part.offset += static_cast<std::size_t>(sent);
                sent_ += static_cast<std::size_t>(sent);
                taken += static_cast<std::size_t>(sent);
            } else if (!provideNext(part)) {
                return Progress::Failed;
            }
            // Filling a piece or removing a part sends nothing and leaves taken alone; the next
            // pass does the sending.
            continue;
        } else if (part.offset == part.bytes.size()) {
            parts_.pop_front();
            continue;
        } else {
            data = part.bytes.data() + part.offset;
            size = part.bytes.size() - part.offset;
        }
        const ssize_t sent = sendSome(socket, data, size, more);
        if (sent < 0)
            return Progress::Failed;
        if (sent == 0)
            return Progress::Waiting;
        const auto count = static_cast<std::size_t>(sent);
        // Must be tested before pieceSent_ moves: it tells whether the bytes just sent came from
        // piece_ or from the front part.
        if (pieceSent_ < piece_.size())
            pieceSent_ += count;
        else
            parts_.front().offset += count;
        sent_ += count;
        taken += count;
    }
    // The turn may end exactly at the last byte, with a used-up part still queued. That gives
    // Waiting, and the next call removes the part and returns Done.
    return empty() ? Progress::Done : Progress::Waiting;
}

bool OutgoingReply::provideNext(Part& part)
{
    piece_.clear();
    pieceSent_ = 0;
    const std::size_t left = part.end - part.offset;
    httplib::DataSink sink;
    sink.write = [this, left](const char* data, std::size_t size) {
        // Anything past the announced length is dropped: with 10 left and 8 gathered, a write of 5
        // adds only 2. More would break the length the client was told.
        piece_.append(data, std::min(size, left - piece_.size()));
        return true;
    };
    sink.is_writable = [] { return true; };
    sink.done = [] {};
    // A provider that hands over nothing would be asked again and again.
    if (!part.provider(part.offset, left, sink) || piece_.empty())
        return false;
    part.offset += piece_.size();
    return true;
}

// A provider of unknown length writes what it has and calls done() once it has no more, as
// httplib has it ask a chunked provider; one that neither writes nor ends would be asked forever.
bool OutgoingReply::produceNext(Part& part)
{
    piece_.clear();
    pieceSent_ = 0;
    // Gathered apart from piece_, because a chunk's size line has to come before its data and is
    // known only once the provider returns.
    std::string data;
    bool done = false;
    httplib::DataSink sink;
    sink.write = [&data](const char* bytes, std::size_t size) {
        data.append(bytes, size);
        return true;
    };
    sink.is_writable = [] { return true; };
    sink.done = [&done] { done = true; };
    if (!part.provider(part.offset, 0, sink) || (data.empty() && !done))
        return false;
    part.offset += data.size();
    // An empty chunk would read as the end of the content, so nothing is framed when the provider
    // only called done(). Otherwise 26 bytes become "1a", a line break, the data and another line
    // break.
    if (part.chunked && !data.empty()) {
        char size[24];
        const int length = std::snprintf(size, sizeof size, "%zx\r\n", data.size());
        piece_.append(size, static_cast<std::size_t>(length)).append(data).append("\r\n");
    } else {
        piece_ = std::move(data);
    }
    if (done) {
        // Set together with the last piece, which is still to be sent; sendTo drops the part
        // afterwards. In chunked form the zero-size chunk closes the content, even when this call
        // brought no data.
        part.finished = true;
        if (part.chunked)
            piece_.append("0\r\n\r\n");
    }
    return true;
}

ssize_t OutgoingReply::sendFromFile(int socket, const FileContent& file, const Part& part, std::size_t most)
{
    for (;;) {
        // sendfile is given its own copy of the offset, so the descriptor's file position is
        // neither used nor moved. The caller advances part.offset by what was sent.
        auto offset = static_cast<off_t>(part.offset);
        const ssize_t sent = ::sendfile(socket, file.fd, &offset, std::min(part.end - part.offset, most));
        if (sent > 0)
            return sent;
        if (sent == 0)
            return -1; // the file ends before the length the reply announced
        if (errno == EINTR)
            continue;
        // A full socket is 0, so the caller waits; other errors end the reply.
        return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : -1;
    }
}

// MSG_NOSIGNAL makes a closed connection an error return instead of a SIGPIPE that could end the
// process, and MSG_DONTWAIT keeps one slow client from holding up the sending thread.
ssize_t OutgoingReply::sendSome(int socket, const char* data, std::size_t size, bool more)
{
    // With more to follow, the kernel joins the head and the first piece into full packets.
    const int flags = MSG_NOSIGNAL | MSG_DONTWAIT | (more ? MSG_MORE : 0);
    for (;;) {
        const ssize_t sent = ::send(socket, data, size, flags);
        if (sent >= 0)
            return sent;
        if (errno == EINTR)
            continue;
        return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : -1;
    }
}

} // namespace zd::server
