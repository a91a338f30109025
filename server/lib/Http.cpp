/*
 * Turns request bodies and headers into checked values and builds the replies handlers give. JSON
 * input passes a depth check before it is parsed, and input that fails a check becomes an
 * HttpError with a 4xx status. Small replies go into the response body; shared texts, lists and
 * files are set as content providers, whose state must outlive the handler, so they own it through
 * shared pointers. Calls about memory accounting go to the stream the current thread is serving.
 */
#include "Http.h"

#include "ConnectionStream.h"
#include "HttpError.h"
#include "OutgoingReply.h"
#include "Texts.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <utility>

namespace zd::server {

namespace {

constexpr const char* jsonType = "application/json; charset=utf-8";

// An open file that goes with the last reply sending from it.
class OpenFile {
public:
    explicit OpenFile(int fd)
        : fd_(fd)
    {
    }
    ~OpenFile() { ::close(fd_); }
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;

    // Sends the next piece from `offset`; false when the file ends early or the client is gone.
    bool sendPiece(std::size_t offset, std::size_t length, httplib::DataSink& sink)
    {
        // The buffer is made on the first piece, so a reply that never sends costs none. Later
        // pieces reuse it, so one OpenFile must not send two at once.
        if (!piece_)
            piece_ = std::make_unique_for_overwrite<char[]>(replyPieceBytes);
        ssize_t read = 0;
        do
            read = ::pread(fd_, piece_.get(), std::min(length, replyPieceBytes), static_cast<off_t>(offset));
        while (read < 0 && errno == EINTR);
        // A short read sends what it got. Zero means the file ended before the promised length,
        // and false then breaks the reply off.
        return read > 0 && sink.write(piece_.get(), static_cast<std::size_t>(read));
    }

private:
    int fd_;
    std::unique_ptr<char[]> piece_;
};

// The deepest nesting of objects and arrays in the text, counted over its brackets outside
// strings in one pass. For JSON this is the depth the parser would build; for text that is not
// JSON the parser stops at its first fault, before it has opened more containers than counted
// here. A callback on the parser cannot do this job: with one, nlohmann's DOM builder scans the
// parent container after every closed object, which makes an array of many objects quadratic.
bool nestsDeeperThan(std::string_view text, int limit)
{
    int depth = 0;
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            // The character after a backslash is skipped, so the escaped quote in "a\"[" does not
            // end the string and the bracket stays uncounted.
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '{' || c == '[') {
            // With a limit of 2, [[1]] passes and [[[ stops at its third bracket, without scanning
            // the rest.
            if (++depth > limit)
                return true;
        } else if (c == '}' || c == ']') {
            --depth;
        }
    }
    return false;
}

} // namespace

nlohmann::json parseJson(std::string_view text)
{
    // A discarded value is also what the parser gives for invalid text here, so callers handle
    // both cases with one check.
    if (nestsDeeperThan(text, maxJsonDepth))
        return nlohmann::json(nlohmann::json::value_t::discarded);
    return nlohmann::json::parse(text, nullptr, false);
}

nlohmann::json parseJsonObject(const httplib::Request& request, std::size_t maxBytes, const char* invalidText)
{
    // Size is checked before parsing, so an oversized body costs no parse; exactly maxBytes is
    // still accepted.
    if (request.body.size() > maxBytes)
        throw HttpError(413, texts::tooLargeRequest);
    nlohmann::json body = parseJson(request.body);
    if (!body.is_object())
        throw HttpError(400, invalidText ? invalidText : texts::badRequest);
    return body;
}

std::string dumpJson(const nlohmann::json& value)
{
    // Invalid UTF-8 is replaced with U+FFFD; the default handler would throw.
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void replyRawJson(httplib::Response& response, int status, std::string body)
{
    response.status = status;
    // set_content would copy the text; it is moved in instead.
    response.body = std::move(body);
    // The headers are a multimap and set_header adds to it, so an earlier type is erased first.
    response.headers.erase("Content-Type");
    response.set_header("Content-Type", jsonType);
}

void replyJson(httplib::Response& response, int status, const nlohmann::json& body)
{
    replyRawJson(response, status, dumpJson(body));
}

void replySharedJson(httplib::Response& response, int status, std::shared_ptr<const SharedText> body)
{
    response.status = status;
    if (body->text.empty()) {
        response.set_content(std::string(), jsonType);
        return;
    }
    // The size is taken before the pointer is moved away in the next statement.
    const std::size_t size = body->text.size();
    response.set_content_provider(size, jsonType, SharedContent { std::move(body) });
}

void replyListAsSent(httplib::Response& response, std::string member, NextEntry next)
{
    response.status = 200;
    auto opening = std::make_shared<std::string>(dumpJson(member));
    // For the member items this makes {"items":[ as the start of the reply.
    opening->insert(0, "{").append(":[");
    // The callback's own captures are const, so what changes between calls sits behind shared
    // pointers.
    auto first = std::make_shared<bool>(true);
    response.set_chunked_content_provider(jsonType, [opening, first, next = std::move(next)](std::size_t, httplib::DataSink& sink) {
        // The opening leaves with the first piece; the exchange empties it, so later pieces start
        // blank.
        std::string piece = std::exchange(*opening, std::string());
        try {
            // Entries are added whole, so a piece can exceed replyPieceBytes by part of its last
            // entry.
            while (piece.size() < replyPieceBytes) {
                std::optional<std::string> entry = next();
                if (!entry) {
                    // A list without entries still closes properly, as {"items":[]}.
                    piece += "]}";
                    sink.write(piece.data(), piece.size());
                    sink.done();
                    return true;
                }
                if (!std::exchange(*first, false))
                    piece += ',';
                piece += *entry;
            }
        } catch (const std::exception&) {
            // The status is already set to 200, so an error can only be shown by breaking the
            // reply off, which leaves it visibly incomplete.
            return false;
        }
        return sink.write(piece.data(), piece.size());
    });
}

bool replyFromFile(httplib::Response& response, const std::filesystem::path& path, const std::string& type)
{
    // O_NOFOLLOW makes the open fail when the last part of the path is a symbolic link.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return false;
    // From here the descriptor has an owner, so the early returns below close it.
    auto file = std::make_shared<OpenFile>(fd);
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode))
        return false;
    response.status = 200;
    const auto size = static_cast<std::size_t>(status.st_size);
    if (size == 0) {
        response.set_content(std::string(), type);
        return true;
    }
    // The bare descriptor stays valid because the callback beside it holds the file open.
    response.set_content_provider(size, type,
                                  FileContent { fd, [file = std::move(file)](std::size_t offset, std::size_t length,
                                                                             httplib::DataSink& sink) {
                                                   return file->sendPiece(offset, length, sink);
                                               } });
    return true;
}

void replyOk(httplib::Response& response)
{
    replyJson(response, 200, { { "ok", true } });
}

void replyError(httplib::Response& response, int status, const std::string& message)
{
    replyJson(response, status, { { "error", message } });
}


void chargeReplyTo(const httplib::Request&, const std::string& member)
{
    if (ConnectionStream* stream = ConnectionStream::serving())
        stream->chargeReplyTo(member);
}

void chargeReplyToNobody(const httplib::Request&)
{
    if (ConnectionStream* stream = ConnectionStream::serving())
        stream->chargeReplyToNobody();
}

void releaseBody(const httplib::Request& request)
{
    if (ConnectionStream* stream = ConnectionStream::serving())
        stream->dropBody(request);
}

std::string stringMember(const nlohmann::json& object, const char* key)
{
    const auto found = object.find(key);
    // Missing and null both read as empty text; another type, such as a number, is answered with
    // 400.
    if (found == object.end() || found->is_null())
        return {};
    if (!found->is_string())
        throw HttpError(400, texts::badRequest);
    return found->get<std::string>();
}

bool boolMember(const nlohmann::json& object, const char* key)
{
    const auto found = object.find(key);
    if (found == object.end() || found->is_null())
        return false;
    if (!found->is_boolean())
        throw HttpError(400, texts::badRequest);
    return found->get<bool>();
}

std::optional<std::string> headerValue(const httplib::Request& request, const char* name)
{
    // Names match whatever their case; of repeated headers the first counts, and an empty value is
    // still a value.
    const auto [first, end] = request.headers.equal_range(name);
    if (first == end)
        return std::nullopt;
    return first->second;
}

std::optional<std::string> bearerToken(const httplib::Request& request)
{
    static const std::string scheme = "Bearer ";
    const std::optional<std::string> value = headerValue(request, "Authorization");
    // The scheme must match exactly, including its case and one space: "Bearer abc" yields abc,
    // "bearer abc" nothing.
    if (!value || value->compare(0, scheme.size(), scheme) != 0)
        return std::nullopt;
    return value->substr(scheme.size());
}

} // namespace zd::server
