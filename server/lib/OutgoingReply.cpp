#include "OutgoingReply.h"

#include <sys/sendfile.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>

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

OutgoingReply::Progress OutgoingReply::sendTo(int socket, std::size_t turn)
{
    for (std::size_t taken = 0; taken < turn;) {
        const char* data = nullptr;
        std::size_t size = 0;
        bool more = parts_.size() > 1;
        if (pieceSent_ < piece_.size()) {
            data = piece_.data() + pieceSent_;
            size = piece_.size() - pieceSent_;
            more = more || parts_.front().offset < parts_.front().end;
        } else if (parts_.empty()) {
            return Progress::Done;
        } else if (Part& part = parts_.front(); part.provider) {
            if (part.offset == part.end) {
                parts_.pop_front();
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
        if (pieceSent_ < piece_.size())
            pieceSent_ += count;
        else
            parts_.front().offset += count;
        sent_ += count;
        taken += count;
    }
    return empty() ? Progress::Done : Progress::Waiting;
}

bool OutgoingReply::provideNext(Part& part)
{
    piece_.clear();
    pieceSent_ = 0;
    const std::size_t left = part.end - part.offset;
    httplib::DataSink sink;
    sink.write = [this, left](const char* data, std::size_t size) {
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

ssize_t OutgoingReply::sendFromFile(int socket, const FileContent& file, const Part& part, std::size_t most)
{
    for (;;) {
        auto offset = static_cast<off_t>(part.offset);
        const ssize_t sent = ::sendfile(socket, file.fd, &offset, std::min(part.end - part.offset, most));
        if (sent > 0)
            return sent;
        if (sent == 0)
            return -1; // the file ends before the length the reply announced
        if (errno == EINTR)
            continue;
        return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : -1;
    }
}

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
