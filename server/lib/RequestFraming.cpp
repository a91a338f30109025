#include "RequestFraming.h"

#include <algorithm>
#include <optional>
#include <vector>

namespace zd::server {

namespace {

bool isSpaceOrTab(char c) { return c == ' ' || c == '\t'; }

bool isTokenChar(char c)
{
    const auto u = static_cast<unsigned char>(c);
    if ((u >= '0' && u <= '9') || (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z'))
        return true;
    return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool isControl(char c)
{
    const auto u = static_cast<unsigned char>(c);
    return (u < 0x20 && c != '\t') || u == 0x7f;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && isSpaceOrTab(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isSpaceOrTab(text.back()))
        text.remove_suffix(1);
    return text;
}

// The name of a field line ("Name: value", without its CRLF); none when the line is no sound
// field line: a continuation line (obsolete folding), no colon, or anything but a token before
// the colon, white space included ("Content-Length : 5" is two different headers to two readers).
std::optional<std::string_view> fieldName(std::string_view line)
{
    const std::size_t colon = line.find(':');
    if (colon == 0 || colon == std::string_view::npos)
        return std::nullopt;
    const std::string_view name = line.substr(0, colon);
    if (!std::all_of(name.begin(), name.end(), isTokenChar))
        return std::nullopt;
    return name;
}

std::string_view fieldValue(std::string_view line)
{
    return trimmed(line.substr(line.find(':') + 1));
}

// The lines of a head, each without its CRLF, up to (not with) the empty line; none when a line
// ends in a bare LF.
std::optional<std::vector<std::string_view>> headLines(std::string_view head)
{
    std::vector<std::string_view> lines;
    for (std::size_t start = 0; start < head.size();) {
        const std::size_t end = head.find('\n', start);
        if (end == std::string_view::npos || end == start || head[end - 1] != '\r')
            return std::nullopt;
        const std::string_view line = head.substr(start, end - 1 - start);
        if (line.empty() && !lines.empty())
            break;
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

bool carriesBody(std::string_view method)
{
    return method == "POST" || method == "PUT" || method == "PATCH";
}

// Digits only; beyond `bound` the value is taken as bound + 1, so no length can overflow.
std::optional<std::uint64_t> plainLength(std::string_view text, std::uint64_t bound)
{
    if (text.empty())
        return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value > bound ? bound + 1 : value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return value;
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// What may follow a chunk size: nothing, or extensions (";name=value", white space before the
// semicolon allowed). The extensions mean nothing to this server and are dropped.
bool isChunkExtension(std::string_view rest)
{
    while (!rest.empty() && isSpaceOrTab(rest.front()))
        rest.remove_prefix(1);
    if (rest.empty())
        return true;
    return rest.front() == ';' && std::none_of(rest.begin(), rest.end(), isControl);
}

} // namespace

HeadScanner::State HeadScanner::scan(std::string_view received)
{
    if (refusal_ != 0)
        return State::Refused;
    if (size_ != 0)
        return State::Complete;
    const auto refuse = [this](int status) {
        refusal_ = status;
        return State::Refused;
    };
    // A line's bound is on its text; two more bytes leave room for its CRLF.
    const auto lineBound = [this] { return (lineStart_ == 0 ? maxRequestLineBytes : maxHeaderLineBytes) + 2; };
    const auto lineRefusal = [this] { return lineStart_ == 0 ? 414 : 400; };
    for (; scanned_ < received.size(); ++scanned_) {
        if (received[scanned_] != '\n')
            continue;
        const std::size_t lineEnd = scanned_ + 1;
        if (lineEnd - lineStart_ > lineBound())
            return refuse(lineRefusal());
        if (lineEnd > maxHeadBytes)
            return refuse(400);
        if (lineEnd - lineStart_ == 2 && received[lineStart_] == '\r') {
            size_ = lineEnd;
            return State::Complete;
        }
        if (lineStart_ != 0 && ++fields_ > maxHeaderFields)
            return refuse(400);
        lineStart_ = lineEnd;
    }
    if (received.size() - lineStart_ > lineBound())
        return refuse(lineRefusal());
    if (received.size() > maxHeadBytes)
        return refuse(400);
    return State::Incomplete;
}

Framing readFraming(std::string_view head, std::size_t maxBody)
{
    Framing framing;
    const auto refuse = [&framing](int status) {
        framing.refusal = status;
        return framing;
    };
    const auto lines = headLines(head);
    if (!lines || lines->empty())
        return refuse(400);
    const std::string_view requestLine = lines->front();
    const std::size_t firstSpace = requestLine.find(' ');
    const std::size_t lastSpace = requestLine.rfind(' ');
    if (firstSpace == std::string_view::npos || firstSpace == lastSpace)
        return refuse(400);
    const std::string_view method = requestLine.substr(0, firstSpace);
    const bool http11 = requestLine.substr(lastSpace + 1) == "HTTP/1.1";
    framing.method = method;
    framing.target = requestLine.substr(firstSpace + 1, lastSpace - firstSpace - 1);

    int hosts = 0;
    int lengths = 0;
    std::string_view length;
    bool transferEncoding = false;
    std::vector<std::string_view> codings;
    bool expectation = false;
    for (auto line = lines->begin() + 1; line != lines->end(); ++line) {
        const auto name = fieldName(*line);
        if (!name)
            return refuse(400);
        const std::string_view value = fieldValue(*line);
        if (equalsIgnoringCase(*name, "Host")) {
            ++hosts;
        } else if (equalsIgnoringCase(*name, "Content-Length")) {
            ++lengths;
            length = value;
        } else if (equalsIgnoringCase(*name, "Transfer-Encoding")) {
            transferEncoding = true;
            for (std::size_t start = 0; start <= value.size();) {
                const std::size_t comma = std::min(value.find(',', start), value.size());
                if (const std::string_view coding = trimmed(value.substr(start, comma - start)); !coding.empty())
                    codings.push_back(coding);
                start = comma + 1;
            }
        } else if (equalsIgnoringCase(*name, "Expect")) {
            expectation = equalsIgnoringCase(value, "100-continue");
        } else if (equalsIgnoringCase(*name, "Authorization")) {
            framing.authorization = value;
        }
        framing.transportFields = framing.transportFields || isTransportField(*name);
    }

    if (hosts > 1 || (http11 && hosts == 0))
        return refuse(400);
    if (transferEncoding) {
        // Chunked must be the one coding: this server decodes no other, and after any other the
        // body's end would be the connection's end. HTTP/1.0 has no transfer codings at all.
        if (lengths > 0 || !http11 || codings.size() != 1 || !equalsIgnoringCase(codings.front(), "chunked"))
            return refuse(400);
        framing.body = Framing::Body::Chunked;
    } else if (lengths > 0) {
        const auto value = plainLength(length, maxBody);
        if (lengths > 1 || !value)
            return refuse(400);
        if (*value > maxBody)
            return refuse(413);
        framing.body = Framing::Body::Length;
        framing.length = *value;
    } else if (carriesBody(method)) {
        // Without either, the body would end only where the client closes the connection.
        return refuse(400);
    }
    framing.expectsContinue = http11 && expectation;
    return framing;
}

bool isTransportField(std::string_view name)
{
    for (const std::string_view field : { "Expect", "Range", "If-Range", "Accept-Encoding" }) {
        if (equalsIgnoringCase(name, field))
            return true;
    }
    return false;
}

std::string headForParser(std::string_view head)
{
    std::string kept;
    kept.reserve(head.size());
    bool first = true;
    for (std::size_t start = 0; start < head.size();) {
        const std::size_t end = std::min(head.find('\n', start), head.size() - 1) + 1;
        const std::string_view line = head.substr(start, end - start);
        const auto name = fieldName(line);
        if (first || !name || !isTransportField(*name))
            kept.append(line);
        first = false;
        start = end;
    }
    return kept;
}

std::string requestLineHead(std::string_view head)
{
    const std::size_t end = head.find('\n');
    if (end == std::string_view::npos)
        return std::string(head);
    return std::string(head.substr(0, end + 1)) + "\r\n";
}

void appendWithin(std::string& body, std::string_view bytes, std::size_t bound)
{
    const std::size_t needed = body.size() + bytes.size();
    if (needed > body.capacity()) {
        // A string asked to reserve less than twice its buffer doubles it all the same; a new one
        // takes what it is asked for.
        std::string larger;
        larger.reserve(std::max(needed, std::min(body.capacity() * 2, bound)));
        larger.append(body);
        body.swap(larger);
    }
    body.append(bytes);
}

ChunkedDecoder::ChunkedDecoder(std::size_t maxBody)
    : maxBody_(maxBody)
{
}

std::size_t ChunkedDecoder::feed(std::string_view input, std::string& body)
{
    const std::size_t offered = input.size();
    while (!input.empty() && state_ == State::Reading) {
        switch (part_) {
        case Part::SizeLine:
            if (takeLine(input, maxChunkLineBytes))
                endSizeLine();
            break;
        case Part::Data: {
            const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(remaining_, input.size()));
            appendWithin(body, input.substr(0, count), maxBody_);
            input.remove_prefix(count);
            remaining_ -= count;
            if (remaining_ == 0)
                part_ = Part::DataEnd;
            break;
        }
        case Part::DataEnd:
            if (takeLine(input, 2)) {
                state_ = line_ == "\r\n" ? State::Reading : State::Malformed;
                line_.clear();
                part_ = Part::SizeLine;
            }
            break;
        case Part::Trailers:
            if (takeLine(input, maxHeaderLineBytes + 2))
                endTrailerLine();
            break;
        }
    }
    return offered - input.size();
}

// Moves the bytes up to and with the next LF into line_; false while the line goes on. A line
// that grows past `bound` bytes (its CRLF included) is malformed at once.
bool ChunkedDecoder::takeLine(std::string_view& input, std::size_t bound)
{
    const std::size_t lf = input.find('\n');
    const std::size_t take = lf == std::string_view::npos ? input.size() : lf + 1;
    if (line_.size() + take > bound) {
        state_ = State::Malformed;
        return false;
    }
    line_.append(input.substr(0, take));
    input.remove_prefix(take);
    return lf != std::string_view::npos;
}

void ChunkedDecoder::endSizeLine()
{
    std::string_view line(line_);
    if (line.size() < 2 || line[line.size() - 2] != '\r') {
        state_ = State::Malformed;
        return;
    }
    line.remove_suffix(2);
    const std::uint64_t room = maxBody_ - decoded_;
    std::uint64_t size = 0;
    std::size_t digits = 0;
    for (; digits < line.size() && hexValue(line[digits]) >= 0; ++digits)
        size = size > room ? room + 1 : size * 16 + static_cast<std::uint64_t>(hexValue(line[digits]));
    line_.clear();
    if (digits == 0 || !isChunkExtension(line.substr(digits))) {
        state_ = State::Malformed;
        return;
    }
    if (size > room) {
        state_ = State::TooLarge;
        return;
    }
    if (size == 0) {
        part_ = Part::Trailers;
        return;
    }
    decoded_ += static_cast<std::size_t>(size);
    remaining_ = size;
    part_ = Part::Data;
}

// Trailer fields are read to find the message's end and dropped: nothing here reads them.
void ChunkedDecoder::endTrailerLine()
{
    std::string_view line(line_);
    trailerBytes_ += line.size();
    const bool crlf = line.size() >= 2 && line[line.size() - 2] == '\r';
    line.remove_suffix(std::min<std::size_t>(line.size(), 2));
    if (!crlf || trailerBytes_ > maxHeadBytes || (!line.empty() && !fieldName(line)))
        state_ = State::Malformed;
    else if (line.empty())
        state_ = State::Complete;
    line_.clear();
}

} // namespace zd::server
