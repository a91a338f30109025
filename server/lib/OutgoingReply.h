#pragma once

#include "MemoryBudget.h"

#include <httplib.h>

#include <algorithm>
#include <cstddef>
#include <deque>
#include <memory>
#include <string>
#include <utility>

namespace zd::server {

// What a provider hands over through memory at a time: a piece of a stored text, or a few entries
// of a list made as it is sent.
inline constexpr std::size_t replyPieceBytes = 64 * 1024;
// The room a reply keeps for its provider's piece: the piece, and an entry that began within it
// and goes past it, with what the provider reads ahead of it.
inline constexpr std::size_t replyPieceAllowance = 256 * 1024;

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

// A text that several replies send at once (every request for the same version of a workspace):
// its memory counts once, for whoever's it is, from the first reply that sends it until the last
// one is done with it.
struct SharedText {
    SharedText(std::string text, std::string owner)
        : text(std::move(text))
        , owner(std::move(owner))
    {
    }
    const std::string text;
    const std::string owner;
    // Taken on the thread that sends every reply, given back by whichever holder goes last.
    mutable MemoryReservation hold;
};

// Content that is a shared text: each reply hands over a piece of it at a time, and the text goes
// with the last of them.
struct SharedContent {
    std::shared_ptr<const SharedText> shared;

    bool operator()(std::size_t offset, std::size_t length, httplib::DataSink& sink) const
    {
        // Whatever stretch it is asked for, it hands over only what the text holds.
        const std::string& text = shared->text;
        if (offset >= text.size())
            return false;
        return sink.write(text.data() + offset, std::min({ length, text.size() - offset, replyPieceBytes }));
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
    // Content of no known length, asked for a piece at a time (as httplib asks a chunked provider:
    // until it calls the sink's done()) as the socket takes what came before; `chunked` frames each
    // piece as a chunk, otherwise the content ends with the connection.
    void appendProduced(httplib::ContentProvider provider, bool chunked);
    // The memory the reply holds beside what its providers share: its bytes, and room for one piece
    // of each provider that hands its content over through memory.
    std::size_t heldBytes() const;
    // Every provider of the reply, for what they share with other replies.
    template <class F>
    void forEachProvider(F&& visit) const
    {
        for (const Part& part : parts_) {
            if (part.provider)
                visit(part.provider);
        }
    }

    // Sends what the socket takes without waiting, `turn` bytes at most.
    Progress sendTo(int socket, std::size_t turn);

private:
    struct Part {
        std::string bytes;
        httplib::ContentProvider provider;  // when set, the part is [offset, end) of what it provides
        std::size_t offset = 0;             // of bytes: how much has gone
        std::size_t end = 0;
        bool produced = false;              // of unknown length: ends when the provider says so
        bool chunked = false;
        bool finished = false;
    };

    // Takes the next piece of the front part from its provider into piece_.
    bool provideNext(Part& part);
    bool produceNext(Part& part);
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
