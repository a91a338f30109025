#pragma once

#include <httplib.h>

#include <cstddef>
#include <deque>
#include <string>

namespace zd::server {

// Content that is a stretch of an open file: OutgoingReply hands the file's pages to the socket
// (sendfile) instead of copying them through memory. `piecewise` sends a piece at a time to any
// other sink, and keeps the file (and so `fd`) open.
struct FileContent {
    int fd;
    httplib::ContentProvider piecewise;

    bool operator()(std::size_t offset, std::size_t length, httplib::DataSink& sink) const
    {
        return piecewise(offset, length, sink);
    }
};

// A reply as a worker leaves it: the bytes httplib wrote (status line, headers, a body in memory)
// and stretches of content that a provider (a stored file, a shared workspace copy) hands over a
// piece at a time. The thread that waits for every client sends it as the client's socket takes
// it, so a client that reads slowly or not at all holds the reply's bytes and one piece, never a
// worker.
class OutgoingReply {
public:
    enum class Progress {
        Done,     // all of it has gone to the socket
        Waiting,  // the socket takes no more now, or this turn's share has gone
        Failed,   // the connection broke, or the provider could not hand over what it announced
    };

    bool empty() const { return parts_.empty() && pieceSent_ == piece_.size(); }
    // Bytes handed to the socket so far.
    std::size_t sent() const { return sent_; }

    void append(const char* data, std::size_t size);
    void append(std::string bytes);
    // [offset, offset + length) of what `provider` provides, asked for only as the socket takes
    // what came before.
    void appendProvided(httplib::ContentProvider provider, std::size_t offset, std::size_t length);

    // Sends what the socket takes without waiting, `turn` bytes at most.
    Progress sendTo(int socket, std::size_t turn);

private:
    struct Part {
        std::string bytes;
        httplib::ContentProvider provider;  // when set, the part is [offset, end) of what it provides
        std::size_t offset = 0;             // of bytes: how much has gone
        std::size_t end = 0;
    };

    // Takes the next piece of the front part from its provider into piece_.
    bool provideNext(Part& part);
    // Sends the front part's next bytes straight from its file; as sendSome.
    ssize_t sendFromFile(int socket, const FileContent& file, const Part& part, std::size_t most);
    // Sends from `data`; the bytes the socket took, 0 when it takes none now, -1 when it broke.
    ssize_t sendSome(int socket, const char* data, std::size_t size, bool more);

    std::deque<Part> parts_;
    std::string piece_;  // provided and not yet all taken by the socket
    std::size_t pieceSent_ = 0;
    std::size_t sent_ = 0;
};

} // namespace zd::server
