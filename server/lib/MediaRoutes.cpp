/*
 * Takes in, serves and deletes uploaded files, with the HTTP checks here and the storage left to
 * the media store. An upload is checked for size, purpose and name, then described by a
 * MediaRecord that is stored together with its bytes. Download and delete start from the id
 * captured from the path and look that record up again. Each handler asks for the account before
 * it does anything else, and refusals leave as HttpError.
 */
#include "Crypto.h"
#include "Http.h"
#include "HttpError.h"
#include "MediaStore.h"
#include "MemberTexts.h"
#include "Routes.h"
#include "TextUtil.h"
#include "Texts.h"

#include <algorithm>
#include <map>

namespace zd::server {

namespace {

constexpr std::size_t maxUploadBytes = 10'485'760;
constexpr std::size_t maxNameLength = 255;

// Judges by the name alone; the bytes are not looked at. "Photo.JPG" gives "jpg" and so
// image/jpeg, while "a.tar.gz" gives "gz", which is not listed and falls back to
// application/octet-stream, as does a name ending in a dot.
std::string mimeForName(const std::string& name)
{
    static const std::map<std::string, std::string> byExtension {
        { "jpg", "image/jpeg" }, { "jpeg", "image/jpeg" }, { "png", "image/png" },   { "gif", "image/gif" },
        { "webp", "image/webp" }, { "heic", "image/heic" }, { "pdf", "application/pdf" }, { "txt", "text/plain" },
        { "mp3", "audio/mpeg" }, { "wav", "audio/wav" },   { "aiff", "audio/aiff" }, { "aif", "audio/aiff" },
        { "m4a", "audio/mp4" },  { "flac", "audio/flac" }, { "ogg", "audio/ogg" },   { "mp4", "video/mp4" },
        { "mov", "video/quicktime" }, { "zip", "application/zip" },
    };
    const auto dot = name.rfind('.');
    if (dot == std::string::npos)
        return "application/octet-stream";
    std::string extension = name.substr(dot + 1);
    // Lowers ASCII letters only, so the result does not depend on the locale.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; });
    const auto found = byExtension.find(extension);
    return found == byExtension.end() ? "application/octet-stream" : found->second;
}

std::string validatedName(const httplib::Request& request)
{
    const std::string name = trimWhitespace(request.get_param_value("name"));
    // The cast matters where char is signed: bytes of UTF-8 letters would be negative, count as
    // below 0x20 and get every Cyrillic name refused.
    const bool hasControl = std::any_of(name.begin(), name.end(),
                                        [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
    // Characters are counted as code points, which only UTF-8 has: stray bytes would count as none.
    if (name.empty() || hasControl || !isValidUtf8(name) || codePointCount(name) > maxNameLength)
        throw HttpError(400, texts::fileNameRequired);
    return name;
}

MediaRecord requireMedia(ServerContext& context, const std::string& id)
{
    auto record = findMedia(context, id);
    if (!record)
        throw HttpError(404, texts::fileNotFound);
    return *record;
}

void upload(ServerContext& context, Call& call)
{
    const Account me = context.requireAccount(call.request);
    const std::string& bytes = call.request.body;
    if (bytes.size() > maxUploadBytes)
        throw HttpError(413, texts::fileTooLarge);
    const std::string purpose = call.request.get_param_value("purpose");
    if (purpose != "attachment" && purpose != "avatar")
        throw HttpError(400, texts::unknownPurpose);
    const std::string name = validatedName(call.request);

    // The size is counted from the bytes received, not taken from the client.
    MediaRecord record { crypto::randomHex(16), me.id, name, mimeForName(name), static_cast<long long>(bytes.size()),
                         purpose };
    storeMedia(context, record, bytes);
    replyJson(call.response, 200,
              { { "id", record.id }, { "name", record.name }, { "mime", record.mime }, { "size", record.size } });
}

void download(ServerContext& context, Call& call)
{
    context.requireAccount(call.request);
    const MediaRecord record = requireMedia(context, call.captures.at(0));
    // A record whose content cannot be sent gets the same 404 as an unknown id.
    if (!replyWithMedia(context, record, call.response))
        throw HttpError(404, texts::fileNotFound);
}

void remove(ServerContext& context, Call& call)
{
    const Account me = context.requireAccount(call.request);
    const MediaRecord record = requireMedia(context, call.captures.at(0));
    // Any account may download a file, but only its uploader may delete it; an unknown id has
    // already ended in 404.
    if (record.ownerId != me.id)
        throw HttpError(403, texts::notUploader);
    removeMedia(context, record.id);
    replyOk(call.response);
}

} // namespace

void addMediaRoutes(Router& router, ServerContext& context)
{
    // Leftovers of interrupted uploads are swept once the port is bound (Server::bind).
    std::filesystem::create_directories(mediaFolder(context));
    router.add("POST", "/media/upload", withContext(context, upload), { maxUploadBytes, texts::fileTooLarge });
    // The group takes one path segment, which the handlers read as captures.at(0).
    router.add("GET", "/media/([^/]+)", withContext(context, download));
    router.add("DELETE", "/media/([^/]+)", withContext(context, remove));
}

} // namespace zd::server
