// Feeds arbitrary bytes to the stand-in server's reading of a request, as the network might split
// them: the first byte sets the size of the pieces. Where the head ends, how the body is framed
// and where a chunked body ends must not depend on where the pieces fall; the head httplib is
// given keeps the request line and drops only the fields the transport settles; nothing reads or
// decodes past its bounds.

#include "RequestFraming.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

using namespace zd::server;

namespace {

void require(bool condition)
{
    if (!condition)
        std::abort();
}

struct Scanned {
    HeadScanner::State state;
    std::size_t size;
    int refusal;
};

Scanned scanInPieces(std::string_view bytes, std::size_t piece)
{
    HeadScanner scanner;
    HeadScanner::State state = HeadScanner::State::Incomplete;
    for (std::size_t at = 0; at < bytes.size() && state == HeadScanner::State::Incomplete;) {
        at = std::min(bytes.size(), at + piece);
        state = scanner.scan(bytes.substr(0, at));
    }
    return { state, scanner.size(), scanner.refusal() };
}

struct Decoded {
    ChunkedDecoder::State state;
    std::string body;
    std::size_t taken = 0;
};

Decoded decodeInPieces(std::string_view bytes, std::size_t piece, std::size_t maxBody)
{
    ChunkedDecoder decoder(maxBody);
    Decoded decoded { ChunkedDecoder::State::Reading, {}, 0 };
    for (std::size_t at = 0; at < bytes.size() && decoder.state() == ChunkedDecoder::State::Reading;) {
        const std::string_view part = bytes.substr(at, piece);
        const std::size_t taken = decoder.feed(part, decoded.body);
        require(taken <= part.size());
        decoded.taken += taken;
        at += taken;
        if (taken < part.size())
            break;
    }
    decoded.state = decoder.state();
    return decoded;
}

void checkParserHead(std::string_view head)
{
    const std::string parser = headForParser(head);
    require(parser.size() <= head.size());
    const std::size_t firstLine = head.find('\n');
    if (firstLine != std::string_view::npos)
        require(std::string_view(parser).substr(0, firstLine + 1) == head.substr(0, firstLine + 1));
    // Nothing it keeps is a field the transport settles.
    for (std::size_t start = parser.find('\n'); start != std::string::npos && start + 1 < parser.size();) {
        const std::size_t end = parser.find('\n', start + 1);
        const std::string_view line = std::string_view(parser).substr(start + 1, end == std::string::npos ? std::string::npos : end - start - 1);
        const std::size_t colon = line.find(':');
        if (colon != std::string_view::npos && colon > 0)
            require(!isTransportField(line.substr(0, colon)) || line.find_first_of(" \t") < colon);
        start = end;
    }
    const std::string requestLine = requestLineHead(head);
    require(requestLine.size() <= head.size() + 2);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::size_t piece = 1 + data[0] % 64;
    const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);

    const Scanned whole = scanInPieces(bytes, bytes.size() + 1);
    const Scanned split = scanInPieces(bytes, piece);
    require(whole.state == split.state && whole.size == split.size && whole.refusal == split.refusal);
    if (whole.state == HeadScanner::State::Refused)
        require(whole.refusal == 400 || whole.refusal == 414);
    if (whole.state != HeadScanner::State::Complete)
        return 0;
    require(whole.size <= bytes.size() && whole.size <= maxHeadBytes);
    const std::string_view head = bytes.substr(0, whole.size);
    // It ends at its empty line; a line before it may end in a bare LF, which readFraming refuses.
    require(head == "\r\n" || (head.size() >= 3 && head.substr(head.size() - 3) == "\n\r\n"));

    constexpr std::size_t maxBody = 64 * 1024;
    const Framing framing = readFraming(head, maxBody);
    if (framing.refusal != 0) {
        require(framing.refusal == 400 || framing.refusal == 413);
        return 0;
    }
    checkParserHead(head);
    const std::string_view rest = bytes.substr(whole.size);
    if (framing.body == Framing::Body::Length)
        require(framing.length <= maxBody);
    if (framing.body != Framing::Body::Chunked)
        return 0;
    const Decoded once = decodeInPieces(rest, rest.size() + 1, maxBody);
    const Decoded pieces = decodeInPieces(rest, piece, maxBody);
    require(once.state == pieces.state);
    require(once.body.size() <= maxBody);
    if (once.state == ChunkedDecoder::State::Complete)
        require(once.body == pieces.body && once.taken == pieces.taken && once.taken <= rest.size());
    return 0;
}
