// The transport reads a request in whatever pieces the network delivers; where the pieces fall
// must change nothing about where the head or the body ends.

#include "RequestFraming.h"

#include <gtest/gtest.h>

#include <string>

using zd::server::ChunkedDecoder;
using zd::server::HeadScanner;

namespace {

// Chunk sizes are hexadecimal: 4 with a quoted extension gives "Wiki", and 000A, with leading
// zeros, gives the 10 bytes of " pedia in ". The 0 chunk, a trailer line and an empty line end the
// body.
const std::string chunked = "4;ext=\"a b\"\r\nWiki\r\n000A\r\n pedia in \r\n0\r\nX-Trailer: t\r\n\r\n";
const std::string next = "GET /next HTTP/1.1\r\n";

struct Decoded {
    ChunkedDecoder::State state;
    std::string body;
    std::size_t taken = 0;
};

// Feeds the bytes piece by piece to one decoder, which appends what it decodes to `body`. When it
// takes less than it was given, the rest is not its own and feeding stops, so `taken` ends up as
// the offset where decoding stopped.
Decoded decodeInPiecesOf(const std::string& bytes, std::size_t piece)
{
    ChunkedDecoder decoder(1024);
    Decoded decoded { ChunkedDecoder::State::Reading, {}, 0 };
    for (std::size_t at = 0; at < bytes.size() && decoder.state() == ChunkedDecoder::State::Reading; at += piece) {
        const std::string_view part = std::string_view(bytes).substr(at, piece);
        const std::size_t taken = decoder.feed(part, decoded.body);
        decoded.taken += taken;
        if (taken < part.size())
            break;
    }
    decoded.state = decoder.state();
    return decoded;
}

} // namespace

TEST(RequestFraming, AChunkedBodyDecodesAlikeInAnyPiecesAndStopsAtItsEnd)
{
    for (std::size_t piece : { std::size_t(1), std::size_t(2), std::size_t(3), std::size_t(7), chunked.size() + next.size() }) {
        SCOPED_TRACE("pieces of " + std::to_string(piece));
        const Decoded decoded = decodeInPiecesOf(chunked + next, piece);
        EXPECT_EQ(decoded.state, ChunkedDecoder::State::Complete);
        EXPECT_EQ(decoded.body, "Wiki pedia in ");
        EXPECT_EQ(decoded.taken, chunked.size()) << "the next request is left where it is";
    }
}

TEST(RequestFraming, ACRLFSplitAfterChunkDataIsNotTakenForMalformed)
{
    // Every split of "\r\n" after the data, of the size line and of the last empty line.
    for (std::size_t piece = 1; piece <= 4; ++piece) {
        SCOPED_TRACE(piece);
        // In pieces of 3 the second piece is "ab\r": the decoder has to wait for the next byte,
        // where "\n" goes on and "X" is malformed.
        EXPECT_EQ(decodeInPiecesOf("2\r\nab\r\n0\r\n\r\n", piece).state, ChunkedDecoder::State::Complete);
        EXPECT_EQ(decodeInPiecesOf("2\r\nab\rX0\r\n\r\n", piece).state, ChunkedDecoder::State::Malformed);
    }
}

TEST(RequestFraming, AHeadEndsAtItsEmptyLineInAnyPieces)
{
    const std::string head = "POST /a HTTP/1.1\r\nHost: x\r\nContent-Length: 3\r\n\r\n";
    for (std::size_t piece : { std::size_t(1), std::size_t(5), head.size() + 3 }) {
        SCOPED_TRACE(piece);
        HeadScanner scanner;
        std::string received;
        const std::string bytes = head + "abc";
        HeadScanner::State state = HeadScanner::State::Incomplete;
        for (std::size_t at = 0; at < bytes.size() && state == HeadScanner::State::Incomplete; at += piece) {
            // The scanner gets everything received so far, not just the new piece. The head is 48
            // bytes; pieces of 5 complete it with 50 received and the largest piece with 51, yet
            // `size()` must be 48 each time.
            received += bytes.substr(at, piece);
            state = scanner.scan(received);
        }
        EXPECT_EQ(state, HeadScanner::State::Complete);
        EXPECT_EQ(scanner.size(), head.size());
    }
}
