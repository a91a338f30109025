#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace zd::server {

// Bounds on what a request may send before its body. A header line or a request line beyond them
// is refused before the rest arrives, so no client can make the server buffer a line of any length.
inline constexpr std::size_t maxRequestLineBytes = 8 * 1024;
inline constexpr std::size_t maxHeaderLineBytes = 8 * 1024;
inline constexpr std::size_t maxHeadBytes = 64 * 1024;
// Header fields of one head. httplib keeps each in a map node of its own and the stand-in compares
// every value as sent; no client of ours sends more than a dozen.
inline constexpr std::size_t maxHeaderFields = 100;
// A chunk-size line with its extensions; a size needs 16 digits at most.
inline constexpr std::size_t maxChunkLineBytes = 1024;

// Finds the end of a request's head (request line and header lines, up to the empty line) in the
// bytes received so far, looking at each byte once however the head is split across reads.
class HeadScanner {
public:
    enum class State { Incomplete, Complete, Refused };

    // Looks at the bytes of `received` not seen yet; `received` only ever grows between calls.
    State scan(std::string_view received);
    // Complete: the bytes the head takes, its empty line included.
    std::size_t size() const { return size_; }
    // Refused: 414 for a request line over its bound, 400 for a header line, the header fields or
    // a head over theirs.
    int refusal() const { return refusal_; }

private:
    std::size_t scanned_ = 0;
    std::size_t lineStart_ = 0;
    std::size_t fields_ = 0;
    std::size_t size_ = 0;
    int refusal_ = 0;
};

// How a request's body is delimited, read from its head as RFC 9112 has it. Anything that leaves
// the body's end in doubt is refused: a server that guesses would take the rest of a body for
// the next request, or the next request for the rest of a body.
struct Framing {
    enum class Body { None, Length, Chunked };
    Body body = Body::None;
    std::uint64_t length = 0;       // Body::Length
    bool expectsContinue = false;   // "Expect: 100-continue" on an HTTP/1.1 request
    bool transportFields = false;   // a field httplib is not to see (isTransportField) is present
    std::string method;
    std::string target;             // as sent, query included
    std::string authorization;      // the Authorization header's value, as sent; empty: none
    int refusal = 0;                // 400, or 413 for a length over maxBody; 0 when framed soundly
};
Framing readFraming(std::string_view head, std::size_t maxBody);

// What one route takes as a body, known from the request's head alone: a body over maxBytes is
// refused with 413 and `refusal` (empty: the general text) before the rest of it is read.
struct BodyBound {
    std::size_t maxBytes = 0;
    std::string refusal;
    // The memory the route's handling holds for each byte of the body, the body included: a
    // parsed document or a stored copy held beside it until the request has been answered.
    std::size_t heldPerByte = 1;
};

// Fields that httplib would act on by itself and that the transport settles instead, whatever
// their value: Expect (the transport answers it, since it reads the whole body before any handler
// runs), Range and If-Range (every reply goes whole, with 200: nothing the stand-in serves is
// fetched in parts, and httplib neither clamps a range to the content nor bounds their number), and
// Accept-Encoding (replies go as they are: httplib would compress a page in memory on a worker).
bool isTransportField(std::string_view name);
// The head as httplib is to read it: without the fields of isTransportField.
std::string headForParser(std::string_view head);
// The request line alone, as a head: what httplib is given of a request refused before it came
// whole, so that it spends nothing on the rest (it keeps every header field it reads, decoded).
std::string requestLineHead(std::string_view head);

// Appends `bytes` to a body that never grows past `bound` bytes: its buffer doubles as it fills, as
// a string's does, but never past the bound. Left to itself a string of 33 MiB takes a buffer of
// 64: a body the memory budget counts by its buffer would be refused well within its bound.
void appendWithin(std::string& body, std::string_view bytes, std::size_t bound);

// Decodes a chunked body as it arrives, refusing what RFC 9112 does not allow (a size that is not
// plain hexadecimal, data not followed by CRLF, a bare LF) and bounding every line: a chunk-size
// line with its extensions, each trailer line and the trailers together. The decoded body is
// refused as soon as a chunk's size would take it past maxBody, before its data is read.
class ChunkedDecoder {
public:
    enum class State { Reading, Complete, Malformed, TooLarge };

    explicit ChunkedDecoder(std::size_t maxBody);

    // Takes bytes from the front of `input`, appending the data to `body` (within maxBody, as
    // appendWithin); returns how many it took. Stops at the end of the message, so what follows stays for the next request.
    std::size_t feed(std::string_view input, std::string& body);
    State state() const { return state_; }

private:
    enum class Part { SizeLine, Data, DataEnd, Trailers };

    bool takeLine(std::string_view& input, std::size_t bound);
    void endSizeLine();
    void endTrailerLine();

    const std::size_t maxBody_;
    State state_ = State::Reading;
    Part part_ = Part::SizeLine;
    std::string line_;
    std::uint64_t remaining_ = 0;
    std::size_t decoded_ = 0;
    std::size_t trailerBytes_ = 0;
};

} // namespace zd::server
