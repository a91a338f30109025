/*
 * Serves GET /releases/latest with the version, url and notes kept in the data folder, or with
 * built-in values while that file does not exist.
 */
#include "FileUtil.h"
#include "Http.h"
#include "HttpError.h"
#include "Routes.h"
#include "Texts.h"

namespace zd::server {

namespace {

// Announcing a release means editing this file in the data folder; it is read on every request.
constexpr const char* releaseFileName = "release.json";

const nlohmann::json& defaultRelease()
{
    static const nlohmann::json release {
        { "version", "1.0.0" },
        { "url", "https://zadudozere.app/download" },
        { "notes", "" },
    };
    return release;
}

nlohmann::json readRelease(ServerContext& context)
{
    const auto path = context.dataPath(releaseFileName);
    if (!std::filesystem::exists(path))
        return defaultRelease();
    const nlohmann::json release = parseJson(readWholeFile(path));
    // The order of the && chain matters: indexing a const json object with a missing key is
    // undefined in nlohmann::json, so contains comes before each operator[].
    const bool complete = release.is_object() && release.contains("version") && release.contains("url")
        && release.contains("notes") && release["version"].is_string() && release["url"].is_string()
        && release["notes"].is_string();
    if (!complete) {
        context.log.line(path.string() + " повреждён: нужны текстовые version, url и notes");
        throw HttpError(500, texts::releaseUnavailable);
    }
    // Copies the three checked keys alone, so an extra key in the file never reaches a client.
    return { { "version", release["version"] }, { "url", release["url"] }, { "notes", release["notes"] } };
}

void latestRelease(ServerContext& context, Call& call)
{
    // The result is unused: a refusal has to leave here as an exception, before the file is read.
    context.requireAccount(call.request);
    replyJson(call.response, 200, readRelease(context));
}

} // namespace

void addReleaseRoutes(Router& router, ServerContext& context)
{
    router.add("GET", "/releases/latest", withContext(context, latestRelease));
}

} // namespace zd::server
