/*
 * Decodes the platform's JSON replies into typed records and reads strict ISO dates. The JSON
 * library calls a from_json for the reply type, which runs the matching read overload; that one
 * descends through required, optional and the list reader to the nested records. A fault is thrown
 * as a MemberError that gathers its path on the way up, and decodeReply turns it into one
 * DecodingError. A single bad member therefore rejects the entire reply.
 */
#include "services/Leads/YouTubeResponses.h"

#include "services/Cloud/WireFormat.h"

#include <QRegularExpression>

#include <string>

namespace zd {

namespace {

using nlohmann::json;

// A decoding failure on its way out of the nested readers; each enclosing member adds its name,
// so the final message says where in the reply the fault is.
struct MemberError {
    // Empty until the first enclosing reader adds its step; it then grows from the inside out.
    std::string path;
    std::string problem;

    // An index joins the step before it without a dot. A missing channelId in the fourth result
    // grows from "channelId" to "snippet.channelId", "[3].snippet.channelId" and at last
    // "items[3].snippet.channelId".
    void enclose(const std::string& step)
    {
        if (path.empty())
            path = step;
        else if (path.front() == '[')
            path = step + path;
        else
            path = step + "." + path;
    }
};

// Starts with an empty path, because the reader that finds the fault does not know which member it
// is reading.
[[noreturn]] void fail(const char* problem)
{
    throw MemberError { {}, problem };
}

// Must run before members are looked up: find on a non-object just finds nothing, so a record with
// only optional members would accept a number or text as an empty record.
void expectObject(const json& value)
{
    if (!value.is_object())
        fail("ожидался объект");
}

void read(const json& value, QString& out)
{
    // Numbers are not converted to text; a count sent as a JSON number is a fault.
    if (!value.is_string())
        fail("ожидался текст");
    out = QString::fromStdString(value.get_ref<const std::string&>());
}

void read(const json& value, QDateTime& out)
{
    if (!value.is_string())
        fail("ожидалась дата в тексте");
    const auto date = parseInternetDateTime(QString::fromStdString(value.get_ref<const std::string&>()));
    if (!date)
        fail("дата не в формате ISO 8601 с целыми секундами и часовым поясом");
    out = *date;
}

// The records read one another; declared first so that any order of definitions works.
void read(const json& value, Identifier& out);
void read(const json& value, Thumbnail& out);
void read(const json& value, Thumbnails& out);
void read(const json& value, SearchSnippet& out);
void read(const json& value, SearchItem& out);
void read(const json& value, SearchResponse& out);
void read(const json& value, CommentSnippet& out);
void read(const json& value, TopComment& out);
void read(const json& value, CommentThreadSnippet& out);
void read(const json& value, CommentItem& out);
void read(const json& value, CommentResponse& out);
void read(const json& value, ChannelSnippet& out);
void read(const json& value, ChannelStatistics& out);
void read(const json& value, RelatedPlaylists& out);
void read(const json& value, ChannelContent& out);
void read(const json& value, ChannelItem& out);
void read(const json& value, ChannelResponse& out);
void read(const json& value, ArtistPlaylistSnippet& out);
void read(const json& value, ArtistPlaylistDetails& out);
void read(const json& value, ArtistPlaylistItem& out);
void read(const json& value, ArtistPlaylistResponse& out);

// Stands before required and optional on purpose: their calls to read see the overloads declared
// above them, and argument-dependent lookup does not reach into an unnamed namespace.
template <class T>
void read(const json& value, QList<T>& out)
{
    if (!value.is_array())
        fail("ожидался массив");
    out.clear();
    out.reserve(static_cast<qsizetype>(value.size()));
    for (std::size_t index = 0; index < value.size(); ++index) {
        T element;
        try {
            read(value[index], element);
        } catch (MemberError& error) {
            // Caught by reference and rethrown with a bare throw, so the same object travels on
            // with the longer path.
            error.enclose("[" + std::to_string(index) + "]");
            throw;
        }
        out.push_back(std::move(element));
    }
}

// Absent and null are the same: a required member must be there with a value.
template <class T>
void required(const json& object, const char* key, T& out)
{
    // find is used because the const operator[] must not be given a key that is absent.
    const auto member = object.find(key);
    try {
        // Raised inside the try block so that the handler below adds the key; otherwise the
        // message would not name the missing member.
        if (member == object.end() || member->is_null())
            fail("нет обязательного поля");
        read(*member, out);
    } catch (MemberError& error) {
        error.enclose(key);
        throw;
    }
}

template <class T>
void optional(const json& object, const char* key, std::optional<T>& out)
{
    // Cleared first, so an absent member never leaves an earlier value behind.
    out.reset();
    const auto member = object.find(key);
    if (member == object.end() || member->is_null())
        return;
    // Read into a local, so out stays empty if the value is faulty. Optional covers only absence
    // and null; a value of the wrong type still fails.
    T value;
    try {
        read(*member, value);
    } catch (MemberError& error) {
        error.enclose(key);
        throw;
    }
    out = std::move(value);
}

void read(const json& value, Identifier& out)
{
    expectObject(value);
    required(value, "value", out.value);
}

void read(const json& value, Thumbnail& out)
{
    expectObject(value);
    required(value, "url", out.url);
}

// An empty object is accepted; YouTubeLeadService::profile then leaves the avatar empty.
void read(const json& value, Thumbnails& out)
{
    expectObject(value);
    optional(value, "default", out.defaultThumbnail);
    optional(value, "high", out.high);
}

void read(const json& value, SearchSnippet& out)
{
    expectObject(value);
    required(value, "channelId", out.channelId);
}

void read(const json& value, SearchItem& out)
{
    expectObject(value);
    required(value, "snippet", out.snippet);
}

// An absent nextPageToken is how the last page shows itself to the paging loops, while items must
// be present even when it is an empty array.
void read(const json& value, SearchResponse& out)
{
    expectObject(value);
    optional(value, "nextPageToken", out.nextPageToken);
    required(value, "items", out.items);
}

// A comment without a display name rejects the reply, but one without a channel id is accepted
// here and skipped by the service.
void read(const json& value, CommentSnippet& out)
{
    expectObject(value);
    required(value, "authorDisplayName", out.authorDisplayName);
    optional(value, "authorChannelId", out.authorChannelId);
    optional(value, "textDisplay", out.textDisplay);
}

void read(const json& value, TopComment& out)
{
    expectObject(value);
    required(value, "snippet", out.snippet);
}

void read(const json& value, CommentThreadSnippet& out)
{
    expectObject(value);
    required(value, "topLevelComment", out.topLevelComment);
}

void read(const json& value, CommentItem& out)
{
    expectObject(value);
    required(value, "snippet", out.snippet);
}

void read(const json& value, CommentResponse& out)
{
    expectObject(value);
    optional(value, "nextPageToken", out.nextPageToken);
    required(value, "items", out.items);
}

void read(const json& value, ChannelSnippet& out)
{
    expectObject(value);
    required(value, "title", out.title);
    required(value, "description", out.description);
    required(value, "thumbnails", out.thumbnails);
}

// The object is required by ChannelItem, but either count may be missing and then stays none.
void read(const json& value, ChannelStatistics& out)
{
    expectObject(value);
    optional(value, "subscriberCount", out.subscriberCount);
    optional(value, "videoCount", out.videoCount);
}

void read(const json& value, RelatedPlaylists& out)
{
    expectObject(value);
    optional(value, "uploads", out.uploads);
}

// Each level down to the uploads id is optional, so a channel without it still decodes and is left
// for judgeChannel to skip.
void read(const json& value, ChannelContent& out)
{
    expectObject(value);
    optional(value, "relatedPlaylists", out.relatedPlaylists);
}

void read(const json& value, ChannelItem& out)
{
    expectObject(value);
    required(value, "id", out.id);
    required(value, "snippet", out.snippet);
    required(value, "statistics", out.statistics);
    optional(value, "contentDetails", out.contentDetails);
}

// No page token is read: the service asks for at most 50 ids at a time and takes one reply for
// each request.
void read(const json& value, ChannelResponse& out)
{
    expectObject(value);
    required(value, "items", out.items);
}

void read(const json& value, ArtistPlaylistSnippet& out)
{
    expectObject(value);
    required(value, "title", out.title);
}

// The date may be missing, but one that is present and malformed rejects the whole reply.
void read(const json& value, ArtistPlaylistDetails& out)
{
    expectObject(value);
    optional(value, "videoId", out.videoId);
    optional(value, "videoPublishedAt", out.videoPublishedAt);
}

void read(const json& value, ArtistPlaylistItem& out)
{
    expectObject(value);
    required(value, "snippet", out.snippet);
    optional(value, "contentDetails", out.contentDetails);
}

void read(const json& value, ArtistPlaylistResponse& out)
{
    expectObject(value);
    required(value, "items", out.items);
}

// The boundary that MemberError does not cross: callers see DecodingError only. A fault in the
// reply's outermost value has no path, so the message then goes straight to the problem.
template <class Reply>
void decodeReply(const json& value, Reply& reply)
{
    try {
        read(value, reply);
    } catch (const MemberError& error) {
        const std::string where = error.path.empty() ? std::string() : error.path + ": ";
        throw DecodingError(QString::fromStdString("Неверный ответ YouTube: " + where + error.problem));
    }
}

} // namespace

std::optional<QDateTime> parseInternetDateTime(const QString& text)
{
    // Qt's ISO reader also takes fractions, missing seconds and missing zones; the relay's rule
    // does not.
    static const QRegularExpression form(
        QStringLiteral("^\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}(Z|[+-]\\d{2}:\\d{2})$"));
    // Checks the shape only; "2024-13-01T00:00:00Z" passes here and is refused by the validity
    // check below.
    if (!form.match(text).hasMatch())
        return std::nullopt;
    const QDateTime date = QDateTime::fromString(text, Qt::ISODate);
    if (!date.isValid())
        return std::nullopt;
    // Brings every offset to UTC: "2024-01-01T12:00:00+03:00" becomes 09:00 UTC on that day.
    return date.toUTC();
}

// The JSON library finds this overload and its siblings below by argument-dependent lookup, so
// they must stay in the reply types' namespace and outside the unnamed one.
void from_json(const nlohmann::json& json, SearchResponse& reply)
{
    decodeReply(json, reply);
}

void from_json(const nlohmann::json& json, CommentResponse& reply)
{
    decodeReply(json, reply);
}

void from_json(const nlohmann::json& json, ChannelResponse& reply)
{
    decodeReply(json, reply);
}

void from_json(const nlohmann::json& json, ArtistPlaylistResponse& reply)
{
    decodeReply(json, reply);
}

} // namespace zd
